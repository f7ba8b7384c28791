// The native commands of voice input and speech output, in one place: the
// recording, its transcription and synthesised speech cross the bridge as
// byte lists today, and only this file knows their form.

import { invoke } from "../platform/native";

export type NativeBytes = number[];

export interface Transcription {
  text: string;
  language?: string | null;
  duration?: number | null;
}

export function startNativeRecording(): Promise<void> {
  return invoke<void>("start_recording");
}

// The WAV of the recording just ended (16 kHz mono, 16-bit).
export async function stopNativeRecording(): Promise<NativeBytes> {
  return (await invoke<NativeBytes | null>("stop_recording")) ?? [];
}

export function byteCount(bytes: NativeBytes): number {
  return bytes.length;
}

export function transcribeAudio(wav: NativeBytes, sttProvider: string): Promise<Transcription> {
  return invoke<Transcription>("transcribe_audio", { audioData: wav, sttProvider });
}

// Without a voice, the native side uses its provider's default voice.
export async function synthesizeSpeech(text: string, voice: string | null, voiceProvider: string): Promise<ArrayBuffer> {
  const args: Record<string, unknown> = { text, voiceProvider };
  if (voice !== null) args.voice = voice;
  const bytes = await invoke<NativeBytes>("text_to_speech", args);
  return Uint8Array.from(bytes).buffer;
}

export function sessionToken(): Promise<string | null> {
  return invoke<string | null>("get_auth_token");
}
