// No local speech-recognition engine is packaged with this build: the
// speech-model files can be downloaded, but choosing local transcription
// gives this error instead of sending the recording anywhere.

export const LOCAL_TRANSCRIPTION_UNAVAILABLE = "Local transcription is not available in this build";
