// The callout speech queue over a stand-in for the browser's speech synthesis.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveFeedback, type SpeechSynthesisLike, type UtteranceConstructor } from "../../src/coaching/liveFeedback";
import { logLines } from "../support/logLines";

interface FakeUtterance {
  text: string;
  rate: number;
  volume: number;
  pitch: number;
  voice: SpeechSynthesisVoice | null;
  onend: (() => void) | null;
  onerror: ((event: { error: string }) => void) | null;
}

// Plays one utterance at a time; the test ends or fails it.
class FakeSpeech {
  voices: SpeechSynthesisVoice[] = [];
  playing: FakeUtterance | null = null;
  spoken: FakeUtterance[] = [];
  private voicesChanged: (() => void)[] = [];

  readonly synth: SpeechSynthesisLike = {
    speak: (utterance) => {
      this.playing = utterance as unknown as FakeUtterance;
      this.spoken.push(this.playing);
    },
    cancel: () => this.fail("interrupted"),
    getVoices: () => this.voices,
    addEventListener: ((event: string, handler: () => void) => {
      if (event === "voiceschanged") this.voicesChanged.push(handler);
    }) as SpeechSynthesis["addEventListener"],
  };

  readonly Utterance = class {
    rate = 1;
    volume = 1;
    pitch = 1;
    voice: SpeechSynthesisVoice | null = null;
    onend: (() => void) | null = null;
    onerror: ((event: { error: string }) => void) | null = null;
    constructor(public text: string) {}
  } as unknown as UtteranceConstructor;

  end(): void {
    const utterance = this.playing;
    this.playing = null;
    utterance?.onend?.();
  }

  fail(error: string): void {
    const utterance = this.playing;
    this.playing = null;
    utterance?.onerror?.({ error });
  }

  setVoices(voices: { name: string; lang: string }[]): void {
    this.voices = voices as SpeechSynthesisVoice[];
    for (const handler of this.voicesChanged) handler();
  }
}

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function queue(voices: { name: string; lang: string }[] = []) {
  const speech = new FakeSpeech();
  speech.voices = voices as SpeechSynthesisVoice[];
  return { speech, feedback: new LiveFeedback({ synth: speech.synth, Utterance: speech.Utterance }) };
}

const texts = (speech: FakeSpeech) => speech.spoken.map((u) => u.text);

describe("the voice", () => {
  it.each<[string, { name: string; lang: string }[], string | null]>([
    [
      "the first preferred name with an English voice",
      [
        { name: "Google US English", lang: "en-US" },
        { name: "Microsoft Zira Desktop", lang: "en-US" },
        { name: "Microsoft David", lang: "de-DE" },
      ],
      "Microsoft Zira Desktop",
    ],
    [
      "else the first English voice",
      [
        { name: "German", lang: "de" },
        { name: "English (Great Britain)", lang: "en-GB" },
        { name: "English (America)", lang: "en-US" },
      ],
      "English (Great Britain)",
    ],
    ["else the browser's default", [{ name: "German", lang: "de" }], null],
  ])("%s", (_, voices, chosen) => {
    const { speech, feedback } = queue(voices);
    feedback.speak("Strong exit T2!", "praise");
    expect(speech.playing?.voice?.name ?? null).toBe(chosen);
  });

  it("is chosen again when the browser's voice list changes", () => {
    const { speech, feedback } = queue();
    speech.setVoices([{ name: "English (America)", lang: "en-US" }]);
    feedback.speak("Strong exit T2!", "praise");
    expect(speech.playing?.voice?.name).toBe("English (America)");
  });
});

describe("the queue", () => {
  it("speaks one call at a time, the most urgent first, at most three waiting, 200 ms apart", async () => {
    const { speech, feedback } = queue();
    feedback.speak("Exit T4 down 7. Tighter line", "info");
    feedback.speak("Good speed T1, plus 9!", "praise");
    feedback.speak("Strong exit T2!", "praise");
    feedback.speak("Too deep into T3. Brake earlier", "correction");
    feedback.speak("Poor exit T5, 10 K P H down. Smoother throttle", "correction");
    expect(texts(speech)).toEqual(["Exit T4 down 7. Tighter line"]);
    expect(speech.playing).toMatchObject({ rate: 1.15, volume: 0.85, pitch: 1.0 });
    for (let i = 0; i < 3; i++) {
      speech.end();
      await vi.advanceTimersByTimeAsync(199);
      expect(speech.playing).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
    }
    // The oldest waiting call ("Good speed T1") was dropped for the fifth.
    expect(speech.spoken.map((u) => [u.text, u.pitch])).toEqual([
      ["Exit T4 down 7. Tighter line", 1.0],
      ["Too deep into T3. Brake earlier", 1.1],
      ["Poor exit T5, 10 K P H down. Smoother throttle", 1.1],
      ["Strong exit T2!", 1.0],
    ]);
  });

  it("a call that waited 5 s is never spoken", async () => {
    const { speech, feedback } = queue();
    feedback.speak("Too deep into T1. Brake earlier", "correction");
    await vi.advanceTimersByTimeAsync(2000);
    feedback.speak("Strong exit T2!", "praise");
    await vi.advanceTimersByTimeAsync(4800);
    speech.end();
    await vi.advanceTimersByTimeAsync(200);
    expect(texts(speech)).toEqual(["Too deep into T1. Brake earlier"]);
    expect(speech.playing).toBeNull();
  });

  it("a failed utterance is logged and the queue goes on", async () => {
    const { speech, feedback } = queue();
    feedback.speak("Too deep into T1. Brake earlier", "correction");
    feedback.speak("Strong exit T2!", "praise");
    speech.fail("synthesis-failed");
    await vi.advanceTimersByTimeAsync(200);
    expect(texts(speech)).toEqual(["Too deep into T1. Brake earlier", "Strong exit T2!"]);
    expect(lines).toContain('WARN  [coaching] LiveFeedback TTS error {"error":"synthesis-failed","text":"Too deep into T1. Brake earlier"}');
  });

  it("a call during the pause after an utterance plays at once, and the next waits for it", async () => {
    const { speech, feedback } = queue();
    feedback.speak("Too deep into T1. Brake earlier", "correction");
    speech.end();
    feedback.speak("Strong exit T2!", "praise");
    feedback.speak("Exit T3 down 7. Tighter line", "info");
    await vi.advanceTimersByTimeAsync(1000);
    expect(texts(speech)).toEqual(["Too deep into T1. Brake earlier", "Strong exit T2!"]);
    speech.end();
    await vi.advanceTimersByTimeAsync(200);
    expect(texts(speech)).toEqual(["Too deep into T1. Brake earlier", "Strong exit T2!", "Exit T3 down 7. Tighter line"]);
  });
});

describe("quiet times", () => {
  it("while the assistant speaks, callouts are cut off and dropped; afterwards they play again", async () => {
    const { speech, feedback } = queue();
    feedback.speak("Too deep into T1. Brake earlier", "correction");
    feedback.speak("Strong exit T2!", "praise");
    feedback.onAISpeechStart();
    expect(speech.playing).toBeNull();
    feedback.speak("Exit T3 down 7. Tighter line", "info");
    await vi.advanceTimersByTimeAsync(1000);
    feedback.onAISpeechEnd();
    await vi.advanceTimersByTimeAsync(1000);
    expect(texts(speech)).toEqual(["Too deep into T1. Brake earlier"]);
    expect(lines).toContain('DEBUG [coaching] LiveFeedback skipped — AI is speaking {"text":"Exit T3 down 7. Tighter line"}');
    feedback.speak("Strong exit T4!", "praise");
    expect(speech.playing?.text).toBe("Strong exit T4!");
  });

  it("switched off, it stops talking and ignores calls until switched on", () => {
    const { speech, feedback } = queue();
    feedback.speak("Too deep into T1. Brake earlier", "correction");
    feedback.speak("Strong exit T2!", "praise");
    feedback.setEnabled(false);
    feedback.speak("Exit T3 down 7. Tighter line", "info");
    expect([speech.playing, feedback.isEnabled()]).toEqual([null, false]);
    feedback.setEnabled(true);
    feedback.speak("Strong exit T4!", "praise");
    expect(texts(speech)).toEqual(["Too deep into T1. Brake earlier", "Strong exit T4!"]);
  });

  it("without speech synthesis every call is ignored", () => {
    const feedback = new LiveFeedback({ synth: null, Utterance: null });
    expect(() => feedback.speak("Strong exit T2!", "praise")).not.toThrow();
    expect(lines).toEqual([]);
  });
});
