// Speech output: one reply synthesised by the native side and played in the
// page, and barge-in: a reply is paused when the driver starts talking and
// resumed from where it stopped when the driver said nothing after all.
// The end of a reply is announced to the caller and to the popup window.

import { debugLog, endTimer, pipelineStep, startTimer } from "../lib/debugLog";
import { emit } from "../platform/native";
import { useCharacterStore } from "../stores/characterStore";
import { type AppSettings, useSettingsStore } from "../stores/settingsStore";
import { useVoiceStore } from "../stores/voiceStore";
import { synthesizeSpeech } from "./voiceCommands";

export const speechEndedEvent = "popup:speech-ended";

export type VoiceProvider = "openai" | "elevenlabs";

export interface SpeechCallbacks {
  onSpeechEnd?(): void;
  onError?(message: string): void;
}

export interface VoiceChoice {
  // null leaves the provider's default voice to the native side.
  voice: string | null;
  provider: VoiceProvider;
}

interface CharacterVoiceChoice {
  voiceId?: string | null;
  provider?: VoiceProvider | null;
}

export function chooseVoice(
  settings: AppSettings,
  character: CharacterVoiceChoice | undefined,
  voice?: string,
  provider?: VoiceProvider,
): VoiceChoice {
  const chosenProvider = provider ?? character?.provider ?? settings.ttsVoiceProvider ?? "openai";
  if (voice) return { voice, provider: chosenProvider };
  if (character?.voiceId) return { voice: character.voiceId, provider: chosenProvider };
  if (settings.ttsVoiceProvider === "elevenlabs") return { voice: settings.elevenlabsVoiceId ?? null, provider: chosenProvider };
  return { voice: settings.voice ?? null, provider: chosenProvider };
}

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export class SpeechPlayback {
  private context: AudioContext | null = null;
  private source: AudioBufferSourceNode | null = null;
  private buffer: AudioBuffer | null = null;
  // The context time at which the buffer's beginning would have played.
  private startTime = 0;
  // Seconds into the buffer where a barge-in paused it.
  private resumePoint: number | null = null;
  // Advanced when the hook ends, so that a reply still being synthesised or
  // decoded then is dropped instead of played (on a context of its own).
  private lifetime = 0;

  constructor(private readonly callbacks: () => SpeechCallbacks) {}

  // Resolves once playback has started, not when it ends. A reply still
  // playing is not stopped: the caller stops it first.
  async play(text: string, voice?: string, provider?: VoiceProvider): Promise<void> {
    pipelineStep("TTS_START", { textLength: text.length });
    const total = startTimer("tts_total");
    const lifetime = this.lifetime;
    useVoiceStore.getState().setState("speaking");
    try {
      const choice = chooseVoice(useSettingsStore.getState().settings, useCharacterStore.getState().getActiveCharacter()?.voice, voice, provider);
      debugLog("TTS", `Generating speech: ${text.slice(0, 50)}...`, choice);
      const apiTimer = startTimer("tts_api_call");
      const audio = await synthesizeSpeech(text, choice.voice, choice.provider);
      endTimer(apiTimer);
      if (lifetime !== this.lifetime) return;
      debugLog("TTS", `Audio received: ${audio.byteLength} bytes`);
      this.context ??= new AudioContext();
      const decodeTimer = startTimer("audio_decode");
      const buffer = await this.context.decodeAudioData(audio);
      endTimer(decodeTimer);
      if (lifetime !== this.lifetime) return;
      endTimer(total);
      pipelineStep("TTS_READY", { durationSec: Number(buffer.duration.toFixed(1)) });
      this.buffer = buffer;
      this.resumePoint = null;
      this.startSource(0);
      pipelineStep("TTS_PLAYING");
    } catch (error) {
      if (lifetime !== this.lifetime) return;
      const message = messageOf(error);
      debugLog("TTS", `Error: ${message}`);
      useVoiceStore.getState().setState("error");
      this.callbacks().onError?.(message);
    }
  }

  // Stops the reply and forgets it; its end is announced all the same.
  stop(): void {
    const source = this.source;
    this.source = null;
    this.buffer = null;
    this.resumePoint = null;
    source?.stop();
    useVoiceStore.getState().setState("idle");
  }

  pauseForBargeIn(): void {
    const source = this.source;
    if (!source || !this.context) return;
    this.resumePoint = this.context.currentTime - this.startTime;
    debugLog("TTS", `Barge-in: pausing TTS at ${this.resumePoint.toFixed(2)}s`);
    this.source = null;
    source.stop();
  }

  // After a press that was too short or brought no words.
  resume(): void {
    const point = this.resumePoint;
    if (!this.buffer || point === null || !this.context) {
      useVoiceStore.getState().setState("idle");
      return;
    }
    if (point >= this.buffer.duration) {
      this.buffer = null;
      this.resumePoint = null;
      useVoiceStore.getState().setState("idle");
      return;
    }
    debugLog("TTS", `Resuming TTS from ${point.toFixed(2)}s`);
    this.resumePoint = null;
    this.startSource(point);
    useVoiceStore.getState().setState("speaking");
    pipelineStep("TTS_RESUMED", { fromSec: Number(point.toFixed(2)) });
  }

  // The driver asked something new: the paused reply is not coming back.
  dropPaused(): void {
    if (this.source) return;
    this.buffer = null;
    this.resumePoint = null;
  }

  close(): void {
    this.lifetime++;
    this.source?.stop();
    this.source = null;
    this.buffer = null;
    this.resumePoint = null;
    this.context?.close().catch(() => undefined);
    this.context = null;
  }

  private startSource(offset: number): void {
    const context = this.context!;
    const source = context.createBufferSource();
    source.buffer = this.buffer;
    source.connect(context.destination);
    source.onended = () => this.ended(source);
    this.source = source;
    this.startTime = context.currentTime - offset;
    source.start(0, offset);
  }

  private ended(source: AudioBufferSourceNode): void {
    // Paused for barge-in (its resume point kept), or replaced by a newer
    // source (resumed, or a reply started over this one): not the end.
    if (this.source === null ? this.resumePoint !== null : this.source !== source) return;
    pipelineStep("TTS_COMPLETE");
    // A recording may already have begun; its state is not ours to change.
    if (useVoiceStore.getState().state === "speaking") useVoiceStore.getState().setState("idle");
    this.source = null;
    this.buffer = null;
    this.resumePoint = null;
    this.callbacks().onSpeechEnd?.();
    emit(speechEndedEvent).catch(() => undefined);
  }
}
