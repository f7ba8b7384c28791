// Push-to-talk as the chat screen turns presses into recordings. A press
// records only when it is still held 300 ms later, so a brush of the key or
// the wheel button neither records nor cuts the engineer's reply short;
// a longer hold stops the reply, starts recording, and its release sends
// what was said. Presses from every source (keys, wheel, system-wide
// shortcut, the hold-to-talk buttons) arrive here alike.

import type { VoiceState } from "../stores/voiceStore";

export const pushToTalkHoldDelayMs = 300;

export interface PushToTalkVoice {
  isRecording(): boolean;
  startRecording(): void;
  stopRecording(): void;
  cancelVoice(): void;
  stopAudio(): void;
}

export class PushToTalkHold {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private held = false;

  // The voice is read at each call: the screen's newest functions.
  constructor(private readonly voice: () => PushToTalkVoice) {}

  // Ignored while a press waits out its delay or a recording runs.
  press(): void {
    if (this.timer !== null || this.voice().isRecording()) return;
    this.held = true;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.held) return;
      const voice = this.voice();
      voice.stopAudio();
      voice.cancelVoice();
      voice.startRecording();
    }, pushToTalkHoldDelayMs);
  }

  release(): void {
    this.held = false;
    if (this.timer !== null) {
      this.drop();
      return;
    }
    this.voice().stopRecording();
  }

  // The stop button, offered while the driver is heard or the words are
  // being transcribed.
  stop(state: VoiceState): void {
    this.drop();
    if (state === "listening") this.voice().stopRecording();
    else this.voice().cancelVoice();
  }

  // Forgets the press in progress (a typed message, the screen going away).
  drop(): void {
    this.held = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
