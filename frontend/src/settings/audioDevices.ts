// The system's microphones and speakers, as the settings offer them.

export interface AudioDevice {
  deviceId: string;
  label: string;
}

export interface AudioDevices {
  microphones: AudioDevice[];
  speakers: AudioDevice[];
}

export function audioDevicesFrom(devices: readonly Pick<MediaDeviceInfo, "kind" | "deviceId" | "label">[]): AudioDevices {
  const listed = (kind: MediaDeviceKind, fallback: string) =>
    devices
      .filter((device) => device.kind === kind)
      .map((device, i) => ({ deviceId: device.deviceId, label: device.label || `${fallback} ${i + 1}` }));
  return { microphones: listed("audioinput", "Microphone"), speakers: listed("audiooutput", "Speaker") };
}

export async function listAudioDevices(): Promise<AudioDevices> {
  return audioDevicesFrom(await navigator.mediaDevices.enumerateDevices());
}
