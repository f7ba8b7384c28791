// The local transcriber as voice input calls it: the native side loads the
// chosen speech model once (off the window thread) and transcribes the
// recording that stop_recording answered last, on this machine. Its errors
// name the model and what the driver can do about it.

import { invoke } from "../platform/native";

export function prepareLocalTranscriber(modelName: string): Promise<void> {
  return invoke<void>("init_local_transcriber", { modelName });
}

// The last native recording, heard in the driver's language where the
// engine knows it (else the engine's own guess).
export async function transcribeLocally(language: string): Promise<string> {
  const answer = await invoke<{ text?: string | null }>("transcribe_audio_local", { language });
  return answer?.text ?? "";
}
