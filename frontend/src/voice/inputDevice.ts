// The microphone chosen in the settings, applied to the native recording.
// The settings keep the web view's device id (its microphone test opens that
// device); the native capture picks its device by name. The two meet in the
// device's name: the web view's label of the chosen id, matched to a name
// the native side lists. No choice, or one that no native device answers,
// records from the system's default.

import { log } from "../lib/logger";
import { invoke } from "../platform/native";

// The native name for a web view label: the same text, else the same text
// ignoring case and surrounding blanks.
export function nativeDeviceNameFor(label: string, nativeNames: readonly string[]): string | null {
  const wanted = label.trim();
  if (wanted === "") return null;
  return nativeNames.find((name) => name === wanted) ?? nativeNames.find((name) => name.trim().toLowerCase() === wanted.toLowerCase()) ?? null;
}

async function labelOf(deviceId: string): Promise<string> {
  const devices = await navigator.mediaDevices.enumerateDevices();
  return devices.find((device) => device.kind === "audioinput" && device.deviceId === deviceId)?.label ?? "";
}

// Answers the native device name recorded from (null: the default).
export async function applyInputDevice(deviceId: string | null | undefined): Promise<string | null> {
  let deviceName: string | null = null;
  if (deviceId) {
    const label = await labelOf(deviceId);
    deviceName = nativeDeviceNameFor(label, await invoke<string[]>("list_audio_devices"));
    if (deviceName === null) log.voice.warn("The chosen microphone is not among the recording devices; recording from the default", { label });
  }
  await invoke("set_input_device", { deviceName });
  return deviceName;
}
