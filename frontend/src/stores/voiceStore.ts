// The state of the voice pipeline; memory only.

import { create } from "zustand";

export type VoiceState = "idle" | "listening" | "processing" | "speaking" | "error";

interface VoiceStoreState {
  state: VoiceState;
  audioLevel: number;
  isRecording: boolean;
  lastTranscription: string | null;
  setState(state: VoiceState): void;
  setAudioLevel(level: number): void;
  setIsRecording(recording: boolean): void;
  setLastTranscription(text: string | null): void;
}

export const useVoiceStore = create<VoiceStoreState>()((set) => ({
  state: "idle",
  audioLevel: 0,
  isRecording: false,
  lastTranscription: null,
  setState: (state) => set({ state }),
  setAudioLevel: (audioLevel) => set({ audioLevel }),
  setIsRecording: (isRecording) => set({ isRecording }),
  setLastTranscription: (lastTranscription) => set({ lastTranscription }),
}));
