// The local transcriber as voice input calls it: without a speech-model
// engine in this build, preparing it and transcribing with it both answer
// the one error, so a recording is never sent anywhere on this path.

import { LOCAL_TRANSCRIPTION_UNAVAILABLE } from "./localTranscription";

export function prepareLocalTranscriber(_modelName: string): Promise<void> {
  return Promise.reject(new Error(LOCAL_TRANSCRIPTION_UNAVAILABLE));
}

// Stands where the last native recording would be transcribed on this machine.
export function transcribeLocally(): Promise<string> {
  return Promise.reject(new Error(LOCAL_TRANSCRIPTION_UNAVAILABLE));
}
