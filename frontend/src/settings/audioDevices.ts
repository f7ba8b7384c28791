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

// The web view names its devices only to a page that has opened one: a
// microphone without a name is opened for a moment, so that the list shows
// names (by which the recording finds the chosen one).
export async function listAudioDevices(): Promise<AudioDevices> {
  const devices = await navigator.mediaDevices.enumerateDevices();
  if (!devices.some((device) => device.kind === "audioinput" && device.label === "")) return audioDevicesFrom(devices);
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
  } catch {
    return audioDevicesFrom(devices);
  }
  return audioDevicesFrom(await navigator.mediaDevices.enumerateDevices());
}
