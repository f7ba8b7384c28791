// Local transcription: this build carries no speech-model engine, so the
// local path answers one error wherever it is asked (voice input and the
// settings panel show the same text).

export const localTranscriptionUnavailableMessage = "Local transcription is not available in this build";

// Stands where the local transcriber would be prepared with a speech model.
export function prepareLocalTranscriber(_modelName: string): Promise<void> {
  return Promise.reject(new Error(localTranscriptionUnavailableMessage));
}

// Stands where the last native recording would be transcribed on this machine.
export function transcribeLocally(): Promise<string> {
  return Promise.reject(new Error(localTranscriptionUnavailableMessage));
}
