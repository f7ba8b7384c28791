// The recording half of voice input: one recording at a time, from the
// press to the transcribed text, on one of three paths chosen by the
// settings (the native recording sent to the maker's server, the native
// recording transcribed on this machine, or the page's own capture streamed
// to an outside service). A generation counter drops the result of any
// recording that was cancelled or overtaken by a newer one while it was
// still being transcribed.

import { debugLog, endTimer, pipelineStep, resetPipeline, startTimer } from "../lib/debugLog";
import { type AppSettings, preferredLanguageOf, useSettingsStore } from "../stores/settingsStore";
import { useVoiceStore } from "../stores/voiceStore";
import { playErrorBeep, playStartBeep, playStopBeep } from "./audioFeedback";
import { transcribeLocally } from "./localTranscriber";
import { pacedLevel } from "./levelPace";
import { messageOf, type SpeechPlayback } from "./speechPlayback";
import { StreamingAborted, StreamingTranscription } from "./streamingTranscription";
import { byteCount, startNativeRecording, stopNativeRecording, transcribeAudio } from "./voiceCommands";

export const minimumRecordingMs = 300;
export const maximumRecordingMs = 60_000;

export interface VoiceInputCallbacks {
  onTranscription?(text: string): void;
  onError?(message: string): void;
  enableBeeps?: boolean;
}

export type TranscriptionPath = "cloud clip" | "local" | "streaming";

// What ends a recording. A release under 300 ms is a brush of the key; the
// native capture's limit ends a recording that is full however soon it came
// (a source that delivers faster than real time fills it in a fraction of a
// second), so what it captured is always transcribed.
export type RecordingEnd = "release" | "limit";

export function transcriptionPathOf(settings: AppSettings): TranscriptionPath {
  if (settings.sttProvider === "local") return "local";
  if (settings.sttProvider === "cloud" && (settings.sttCloudProvider ?? "scribe-realtime") === "scribe-realtime") return "streaming";
  return "cloud clip";
}

// The provider named to the maker's server for a recorded clip.
export function clipProviderOf(settings: AppSettings): string {
  const provider = settings.sttCloudProvider ?? "whisper";
  return provider === "scribe-realtime" ? "scribe" : provider;
}

const voice = () => useVoiceStore.getState();

export class VoiceInput {
  private recording = false;
  private generation = 0;
  private startedAt: number | null = null;
  private limitTimer: ReturnType<typeof setTimeout> | null = null;
  private path: TranscriptionPath = "cloud clip";
  // Settles once the running start has (true) or has not (false) begun
  // capturing; a native stop waits for it, so that it never overtakes it.
  private starting: Promise<boolean> = Promise.resolve(true);
  private readonly streaming = new StreamingTranscription();

  constructor(
    private readonly callbacks: () => VoiceInputCallbacks,
    private readonly speech: SpeechPlayback,
    private readonly now: () => number = () => Date.now(),
  ) {}

  get isRecording(): boolean {
    return this.recording;
  }

  startRecording(): Promise<void> {
    if (this.recording) return Promise.resolve();
    this.speech.pauseForBargeIn();
    const generation = ++this.generation;
    resetPipeline();
    voice().setLastTranscription(null);
    const settings = useSettingsStore.getState().settings;
    this.path = transcriptionPathOf(settings);
    pipelineStep("RECORDING_START", { provider: settings.sttProvider, streaming: this.path === "streaming" });
    voice().setState("listening");
    voice().setIsRecording(true);
    this.recording = true;
    this.startedAt = this.now();
    if (this.beeps()) playStartBeep();
    const starting = this.begin(generation, settings);
    this.starting = starting;
    return starting.then(() => undefined);
  }

  private async begin(generation: number, settings: AppSettings): Promise<boolean> {
    try {
      if (this.path === "streaming") {
        await this.streaming.start(preferredLanguageOf(settings), {
          isRecording: () => this.recording && this.generation === generation,
          onLevel: pacedLevel((level) => voice().setAudioLevel(level)),
          onPartial: (text) => voice().setLastTranscription(text),
          onClosedMidRecording: () => void this.stopRecording(),
        });
      } else {
        await startNativeRecording();
        debugLog("VOICE", "Native recording started");
      }
      if (this.recording && this.generation === generation) {
        this.limitTimer = setTimeout(() => {
          debugLog("VOICE", "Max recording duration reached (frontend)");
          if (this.recording) void this.stopRecording();
        }, maximumRecordingMs);
      }
      return true;
    } catch (error) {
      // A start left behind by a stop or a cancel ends quietly.
      if (error instanceof StreamingAborted || this.generation !== generation) return false;
      const message = messageOf(error);
      debugLog("VOICE", `Recording start failed: ${message}`);
      voice().setState("error");
      voice().setIsRecording(false);
      this.recording = false;
      this.streaming.abort();
      if (this.beeps()) playErrorBeep();
      this.callbacks().onError?.(message);
      return false;
    }
  }

  // Resolves to the transcribed text, or null when there is none.
  async stopRecording(end: RecordingEnd = "release"): Promise<string | null> {
    if (!this.recording) return null;
    pipelineStep("RECORDING_STOP");
    const total = startTimer("stop_recording_total");
    this.recording = false;
    voice().setIsRecording(false);
    this.clearLimitTimer();
    if (this.beeps()) playStopBeep();
    voice().setState("processing");
    const duration = this.startedAt === null ? 0 : this.now() - this.startedAt;
    const generation = this.generation;
    const path = this.path;
    try {
      if (end === "release" && duration > 0 && duration < minimumRecordingMs) {
        debugLog("VOICE", `Ignoring short recording (${duration}ms)`);
        if (path === "streaming") {
          this.streaming.abort();
        } else if (await this.starting) {
          await stopNativeRecording().catch(() => undefined);
        }
        if (generation !== this.generation) return null;
        this.speech.resume();
        return null;
      }
      let text: string;
      if (path === "streaming") {
        text = await this.streaming.stop();
        if (generation !== this.generation) return null;
      } else {
        // A start that failed has told the driver already.
        if (!(await this.starting)) return null;
        const stopTimer = startTimer("invoke_stop_recording");
        const wav = await stopNativeRecording();
        endTimer(stopTimer);
        if (generation !== this.generation) return null;
        if (byteCount(wav) === 0) {
          debugLog("VOICE", "No audio data captured");
          voice().setState("idle");
          return null;
        }
        debugLog("VOICE", `Audio captured: ${byteCount(wav)} bytes`);
        pipelineStep("TRANSCRIPTION_START", { audioBytes: byteCount(wav) });
        const transcription = startTimer("transcription");
        text =
          path === "local"
            ? await transcribeLocally(preferredLanguageOf(useSettingsStore.getState().settings))
            : (await transcribeAudio(wav, clipProviderOf(useSettingsStore.getState().settings))).text ?? "";
        if (generation !== this.generation) return null;
        endTimer(transcription);
      }
      endTimer(total);
      return this.complete(text.trim());
    } catch (error) {
      if (generation !== this.generation) return null;
      const message = messageOf(error);
      debugLog("VOICE", `Error: ${message}`);
      voice().setState("error");
      voice().setIsRecording(false);
      this.recording = false;
      this.clearLimitTimer();
      if (this.beeps()) playErrorBeep();
      this.callbacks().onError?.(message);
      return null;
    }
  }

  private complete(text: string): string | null {
    if (text === "") {
      debugLog("VOICE", "Barge-in with no speech detected");
      pipelineStep("TRANSCRIPTION_EMPTY", { reason: "barge-in-no-speech" });
      this.speech.resume();
      return null;
    }
    this.speech.dropPaused();
    pipelineStep("TRANSCRIPTION_COMPLETE", { text: text.slice(0, 50) });
    voice().setLastTranscription(text);
    this.callbacks().onTranscription?.(text);
    voice().setState("idle");
    return text;
  }

  // Drops whatever is under way: the recording, a transcription in flight
  // and the reply that is playing or paused.
  cancelVoice(): void {
    this.generation++;
    this.clearLimitTimer();
    if (this.recording) {
      this.recording = false;
      voice().setIsRecording(false);
      this.startedAt = null;
      this.endCapture();
    }
    this.speech.stop();
    voice().setState("idle");
  }

  toggleRecording(): Promise<string | null> {
    if (voice().isRecording) return this.stopRecording();
    return this.startRecording().then(() => null);
  }

  // The hook's end: a running recording is stopped and its result dropped,
  // and the pipeline's state is left at rest, since the store outlives the
  // screen (a sign-out) and the next screen's presses read it.
  dispose(): void {
    this.generation++;
    this.clearLimitTimer();
    if (this.recording) {
      this.recording = false;
      this.startedAt = null;
      this.endCapture();
    }
    this.streaming.abort();
    voice().setIsRecording(false);
    voice().setAudioLevel(0);
    voice().setLastTranscription(null);
    voice().setState("idle");
  }

  private endCapture(): void {
    if (this.path === "streaming") {
      this.streaming.abort();
      return;
    }
    void this.starting.then((started) => (started ? stopNativeRecording() : undefined)).catch(() => undefined);
  }

  private clearLimitTimer(): void {
    if (this.limitTimer !== null) clearTimeout(this.limitTimer);
    this.limitTimer = null;
  }

  private beeps(): boolean {
    return this.callbacks().enableBeeps ?? true;
  }
}
