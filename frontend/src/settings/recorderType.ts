// The recording format of the microphone test: the first that the web view's
// media recorder supports. Some GStreamer builds lack the WebM recorder.

export const recordingTypes = ["audio/webm", "audio/ogg", "audio/mp4"] as const;

export const noRecordingTypeMessage = "This system cannot record audio here (no WebM, Ogg or MP4 recorder), so the test shows the level only";

export function recordingType(isTypeSupported: ((type: string) => boolean) | undefined): string | null {
  if (!isTypeSupported) return null;
  return recordingTypes.find((type) => isTypeSupported(type)) ?? null;
}
