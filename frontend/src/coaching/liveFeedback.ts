// The small speech queue of the live corner callouts, over the browser's
// speech synthesis. At most three calls wait, none older than five seconds
// is spoken (late advice about a corner already passed is worse than none),
// the most urgent goes first, and nothing is said while the assistant itself
// is speaking. One instance, `liveFeedback`, lives as long as the page.

import { log } from "../lib/logger";

export type CalloutUrgency = "warning" | "correction" | "info" | "praise";

export const MAX_QUEUED_CALLS = 3;
export const MAX_CALL_AGE_MS = 5000;
export const PREFERRED_VOICES = ["Microsoft David", "Microsoft Mark", "Microsoft Zira", "Google US English", "Samantha"];
export const URGENCY_RANK: Record<CalloutUrgency, number> = { warning: 3, correction: 2, info: 1, praise: 0 };

const SPEECH_RATE = 1.15;
const SPEECH_VOLUME = 0.85;
const URGENT_PITCH = 1.1;
const PAUSE_AFTER_UTTERANCE_MS = 200;

// The parts of the browser's speech synthesis the queue uses.
export type SpeechSynthesisLike = Pick<SpeechSynthesis, "speak" | "cancel" | "getVoices"> &
  Partial<Pick<SpeechSynthesis, "addEventListener">>;
export type UtteranceConstructor = new (text: string) => SpeechSynthesisUtterance;

interface QueuedCall {
  text: string;
  urgency: CalloutUrgency;
  timestamp: number;
}

export function chooseVoice(voices: readonly SpeechSynthesisVoice[]): SpeechSynthesisVoice | null {
  const english = (voice: SpeechSynthesisVoice) => voice.lang.toLowerCase().startsWith("en");
  for (const name of PREFERRED_VOICES) {
    const found = voices.find((voice) => voice.name.includes(name) && english(voice));
    if (found) return found;
  }
  return voices.find(english) ?? null;
}

function browserSynthesis(): { synth: SpeechSynthesisLike | null; Utterance: UtteranceConstructor | null } {
  const scope = globalThis as { speechSynthesis?: SpeechSynthesisLike; SpeechSynthesisUtterance?: UtteranceConstructor };
  if (!scope.speechSynthesis || !scope.SpeechSynthesisUtterance) return { synth: null, Utterance: null };
  return { synth: scope.speechSynthesis, Utterance: scope.SpeechSynthesisUtterance };
}

export class LiveFeedback {
  private queue: QueuedCall[] = [];
  private isSpeaking = false;
  private isAISpeaking = false;
  private readonly synth: SpeechSynthesisLike | null;
  private readonly Utterance: UtteranceConstructor | null;
  private voiceCache: SpeechSynthesisVoice | null = null;
  private enabled = true;

  constructor(speech = browserSynthesis()) {
    this.synth = speech.synth;
    this.Utterance = speech.Utterance;
    if (this.synth) {
      this.chooseVoice();
      this.synth.addEventListener?.("voiceschanged", () => this.chooseVoice());
    }
  }

  private chooseVoice(): void {
    this.voiceCache = this.synth ? chooseVoice(this.synth.getVoices()) : null;
  }

  speak(text: string, urgency: CalloutUrgency): void {
    if (!this.enabled || !this.synth) return;
    if (this.isAISpeaking) {
      log.coaching.debug("LiveFeedback skipped — AI is speaking", { text });
      return;
    }
    this.queue.push({ text, urgency, timestamp: Date.now() });
    while (this.queue.length > MAX_QUEUED_CALLS) this.queue.shift();
    if (!this.isSpeaking) this.processQueue();
  }

  setEnabled(enabled: boolean): void {
    this.enabled = enabled;
    if (!enabled) this.silence();
  }

  isEnabled(): boolean {
    return this.enabled;
  }

  // Whatever plays the assistant's spoken replies announces them here.
  onAISpeechStart(): void {
    this.isAISpeaking = true;
    this.silence();
  }

  // New calls start the queue again; nothing waits by then.
  onAISpeechEnd(): void {
    this.isAISpeaking = false;
  }

  private silence(): void {
    this.queue = [];
    this.synth?.cancel();
  }

  private processQueue(): void {
    const synth = this.synth;
    if (this.isAISpeaking || this.queue.length === 0 || !synth || !this.Utterance) {
      this.isSpeaking = false;
      return;
    }
    const now = Date.now();
    this.queue = this.queue.filter((call) => now - call.timestamp < MAX_CALL_AGE_MS);
    if (this.queue.length === 0) {
      this.isSpeaking = false;
      return;
    }
    // A stable sort: equal urgencies keep their order.
    this.queue.sort((a, b) => URGENCY_RANK[b.urgency] - URGENCY_RANK[a.urgency]);
    const call = this.queue.shift() as QueuedCall;
    const utterance = new this.Utterance(call.text);
    utterance.rate = SPEECH_RATE;
    utterance.volume = SPEECH_VOLUME;
    utterance.pitch = call.urgency === "correction" || call.urgency === "warning" ? URGENT_PITCH : 1.0;
    if (this.voiceCache) utterance.voice = this.voiceCache;
    // A call that came during the pause may already be playing.
    const next = () => {
      this.isSpeaking = false;
      setTimeout(() => {
        if (!this.isSpeaking) this.processQueue();
      }, PAUSE_AFTER_UTTERANCE_MS);
    };
    utterance.onend = next;
    utterance.onerror = (event) => {
      log.coaching.warn("LiveFeedback TTS error", { error: event.error, text: call.text });
      next();
    };
    this.isSpeaking = true;
    synth.speak(utterance);
  }
}

// The page's one callout queue.
export const liveFeedback = new LiveFeedback();
