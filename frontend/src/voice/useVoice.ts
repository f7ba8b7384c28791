// The voice hook of the main window: recording and transcription
// (VoiceInput) and reply playback with barge-in (SpeechPlayback) as one
// hook. Its caller starts and stops recordings (from push-to-talk) and
// speaks replies; it hears back the text, failures, the native recording
// limit and the end of each spoken reply.

import { useEffect, useRef } from "react";
import { log } from "../lib/logger";
import { listen } from "../platform/native";
import { useSettingsStore } from "../stores/settingsStore";
import { useVoiceStore, type VoiceState } from "../stores/voiceStore";
import { closeBeeps } from "./audioFeedback";
import { applyInputDevice } from "./inputDevice";
import { prepareLocalTranscriber } from "./localTranscriber";
import { SpeechPlayback, type VoiceProvider } from "./speechPlayback";
import { pacedLevel } from "./levelPace";
import { VoiceInput } from "./voiceInput";

export const audioLevelEvent = "audio-level";
export const recordingLimitEvent = "recording-limit-reached";

export interface UseVoiceOptions {
  onTranscription?(text: string): void;
  onError?(message: string): void;
  // "duration" or "size"; what was captured is transcribed all the same.
  onRecordingLimitReached?(reason: string): void;
  onSpeechEnd?(): void;
  enableBeeps?: boolean;
}

export interface UseVoiceResult {
  state: VoiceState;
  audioLevel: number;
  isRecording: boolean;
  startRecording(): Promise<void>;
  // Resolves to the transcribed text, or null when nothing was heard.
  stopRecording(): Promise<string | null>;
  cancelVoice(): void;
  toggleRecording(): Promise<string | null>;
  // Resolves once playback has started.
  playAudio(text: string, voice?: string, provider?: VoiceProvider): Promise<void>;
  stopAudio(): void;
}

interface VoiceParts {
  speech: SpeechPlayback;
  input: VoiceInput;
}

export function useVoice(options: UseVoiceOptions = {}): UseVoiceResult {
  const latest = useRef(options);
  latest.current = options;
  const parts = useRef<VoiceParts | null>(null);
  if (parts.current === null) {
    const speech = new SpeechPlayback(() => latest.current);
    parts.current = { speech, input: new VoiceInput(() => latest.current, speech) };
  }
  const { speech, input } = parts.current;

  const state = useVoiceStore((store) => store.state);
  const audioLevel = useVoiceStore((store) => store.audioLevel);
  const isRecording = useVoiceStore((store) => store.isRecording);

  useEffect(() => {
    const level = pacedLevel((value) => useVoiceStore.getState().setAudioLevel(value));
    const unlisten = [
      listen<number | null>(audioLevelEvent, (event) => level(event.payload ?? 0)),
      listen<string>(recordingLimitEvent, (event) => {
        log.voice.warn("Recording limit reached", { reason: event.payload });
        latest.current.onRecordingLimitReached?.(event.payload);
        if (input.isRecording) void input.stopRecording("limit");
      }),
    ];
    return () => {
      for (const stop of unlisten) stop();
      input.dispose();
      speech.close();
      closeBeeps();
    };
  }, [input, speech]);

  useLocalTranscriberPreparation();
  useInputDeviceChoice();

  return {
    state,
    audioLevel,
    isRecording,
    startRecording: () => input.startRecording(),
    stopRecording: () => input.stopRecording(),
    cancelVoice: () => input.cancelVoice(),
    toggleRecording: () => input.toggleRecording(),
    playAudio: (text, voice, provider) => speech.play(text, voice, provider),
    stopAudio: () => speech.stop(),
  };
}

// With local transcription chosen, the transcriber is prepared with the
// chosen model at mount and after every change, until it succeeds once.
function useLocalTranscriberPreparation(): void {
  const provider = useSettingsStore((store) => store.settings.sttProvider);
  const model = useSettingsStore((store) => store.settings.whisperModel);
  const ready = useRef(false);
  useEffect(() => {
    if (provider !== "local" || !model || ready.current) return;
    prepareLocalTranscriber(model).then(
      () => {
        ready.current = true;
      },
      (error) => log.voice.error("Failed to initialize local transcriber", error),
    );
  }, [provider, model]);
}

// The microphone chosen in the settings records, from mount and after every
// change. Choices are applied one after the other, so that a quick change
// is never overtaken by the slower look-up of the one before.
function useInputDeviceChoice(): void {
  const deviceId = useSettingsStore((store) => store.settings.inputDeviceId);
  const applied = useRef<Promise<unknown>>(Promise.resolve());
  useEffect(() => {
    applied.current = applied.current
      .then(() => applyInputDevice(deviceId))
      .catch((error) => log.voice.error("Failed to choose the microphone", error));
  }, [deviceId]);
}
