// @vitest-environment jsdom
// Voice input's native paths against the scripted bridge: what is sent for
// transcription, what reaches the caller, and which late answers are dropped.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type AppSettings, defaultSettings, useSettingsStore } from "../../src/stores/settingsStore";
import { useVoiceStore } from "../../src/stores/voiceStore";
import { applyInputDevice } from "../../src/voice/inputDevice";
import { SpeechPlayback } from "../../src/voice/speechPlayback";
import { clipProviderOf, transcriptionPathOf, VoiceInput } from "../../src/voice/voiceInput";
import { type FakeAnswer, type FakeBridgeControl, installFakeBridge } from "../support/fakeBridge";
import { clearStorage } from "../support/storage";

const wav = [82, 73, 70, 70, 1, 2, 3, 4];

interface Heard {
  texts: string[];
  errors: string[];
}

function voiceInput(commands: Record<string, FakeAnswer | FakeAnswer[]>, settings: Partial<AppSettings> = {}) {
  const bridge: FakeBridgeControl = installFakeBridge(window, {
    commands: { start_recording: { value: null }, stop_recording: { value: wav }, ...commands },
  });
  useSettingsStore.getState().setSettings({ ...defaultSettings(), ...settings });
  const heard: Heard = { texts: [], errors: [] };
  const callbacks = { onTranscription: (text: string) => heard.texts.push(text), onError: (message: string) => heard.errors.push(message), enableBeeps: false };
  const input = new VoiceInput(() => callbacks, new SpeechPlayback(() => callbacks));
  const sent = (name: string) => bridge.calls.filter((call) => call.name === name);
  return { input, heard, sent };
}

// A recording held for `ms` milliseconds, then stopped; resolves to what the stop resolved.
async function hold(input: VoiceInput, ms: number): Promise<string | null> {
  await input.startRecording();
  await vi.advanceTimersByTimeAsync(ms);
  const stopped = input.stopRecording();
  await vi.advanceTimersByTimeAsync(0);
  return stopped;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  useVoiceStore.setState({ state: "idle", audioLevel: 0, isRecording: false, lastTranscription: null });
});
afterEach(() => {
  vi.useRealTimers();
  clearStorage();
});

describe("transcription path", () => {
  it.each<[Partial<AppSettings>, string, string]>([
    [{ sttProvider: "cloud", sttCloudProvider: "whisper" }, "cloud clip", "whisper"],
    [{ sttProvider: "cloud", sttCloudProvider: "scribe-realtime" }, "streaming", "scribe"],
    [{ sttProvider: "cloud", sttCloudProvider: undefined }, "streaming", "whisper"],
    [{ sttProvider: undefined, sttCloudProvider: "scribe-realtime" }, "cloud clip", "scribe"],
    [{ sttProvider: "local", sttCloudProvider: "scribe-realtime" }, "local", "scribe"],
  ])("%j takes the %s path (clip provider %s)", (settings, path, provider) => {
    expect(transcriptionPathOf(settings)).toBe(path);
    expect(clipProviderOf(settings)).toBe(provider);
  });
});

describe("voice input on the native recording", () => {
  it("sends the recording for transcription and hands the trimmed text over", async () => {
    const { input, heard, sent } = voiceInput({ transcribe_audio: { value: { text: "  box this lap ", language: "en", duration: 1.2 } } });
    expect(await hold(input, 1_200)).toBe("box this lap");
    expect(sent("transcribe_audio").map((call) => call.args)).toEqual([{ audioData: wav, sttProvider: "whisper" }]);
    expect(heard).toEqual({ texts: ["box this lap"], errors: [] });
    expect(useVoiceStore.getState()).toMatchObject({ state: "idle", isRecording: false, lastTranscription: "box this lap" });
  });

  it("transcribes the recording on this machine in the driver's language when local recognition is chosen", async () => {
    const { input, heard, sent } = voiceInput(
      { transcribe_audio_local: { value: { text: " box this lap  ", language: "de", duration: 1.2 } } },
      { sttProvider: "local", preferredLanguage: "de" },
    );
    expect(await hold(input, 1_200)).toBe("box this lap");
    expect(sent("transcribe_audio_local").map((call) => call.args)).toEqual([{ language: "de" }]);
    expect(sent("transcribe_audio")).toEqual([]);
    expect(heard).toEqual({ texts: ["box this lap"], errors: [] });
  });

  it("drops a press shorter than 300 ms: the capture is stopped and nothing is transcribed", async () => {
    const { input, heard, sent } = voiceInput({ stop_recording: { error: "No audio recorded" } });
    expect(await hold(input, 200)).toBeNull();
    expect(sent("stop_recording")).toHaveLength(1);
    expect(sent("transcribe_audio")).toEqual([]);
    expect(heard).toEqual({ texts: [], errors: [] });
    expect(useVoiceStore.getState().state).toBe("idle");
  });

  it("a recording the native limit ends within 300 ms is full, not a brush: it is transcribed", async () => {
    const { input, heard, sent } = voiceInput({ transcribe_audio: { value: { text: "a burst" } } });
    await input.startRecording();
    await vi.advanceTimersByTimeAsync(180);
    expect(await input.stopRecording("limit")).toBe("a burst");
    expect(sent("transcribe_audio")).toHaveLength(1);
    expect(heard).toEqual({ texts: ["a burst"], errors: [] });
  });

  it("a blank transcription is no failure: nothing is delivered and no error told", async () => {
    const { input, heard } = voiceInput({ transcribe_audio: { value: { text: "   " } } });
    expect(await hold(input, 800)).toBeNull();
    expect(heard).toEqual({ texts: [], errors: [] });
    expect(useVoiceStore.getState().state).toBe("idle");
  });

  it.each<[string, Record<string, FakeAnswer>, Partial<AppSettings>, string]>([
    ["a failed start", { start_recording: { error: "No input device available" } }, {}, "No input device available"],
    ["a failed transcription", { transcribe_audio: { error: "Transcription failed: 500" } }, {}, "Transcription failed: 500"],
    [
      "a local transcription without the model",
      { transcribe_audio_local: { error: 'Speech model "base" is not downloaded: download it in the voice settings' } },
      { sttProvider: "local" },
      'Speech model "base" is not downloaded: download it in the voice settings',
    ],
  ])("%s ends in the error state and tells the caller once", async (_, commands, settings, message) => {
    const { input, heard, sent } = voiceInput(commands, settings);
    expect(await hold(input, 800)).toBeNull();
    expect(heard).toEqual({ texts: [], errors: [message] });
    expect(useVoiceStore.getState()).toMatchObject({ state: "error", isRecording: false });
    // Nothing goes anywhere for a local transcription, and nothing is stopped after a failed start.
    if (settings.sttProvider === "local") expect(sent("transcribe_audio")).toEqual([]);
    if (message === "No input device available") expect(sent("stop_recording")).toEqual([]);
  });

  it("cancelVoice during the transcription drops its answer", async () => {
    const { input, heard } = voiceInput({ transcribe_audio: { value: { text: "late" }, delayMs: 500 } });
    const stopped = hold(input, 800);
    await vi.advanceTimersByTimeAsync(100);
    input.cancelVoice();
    await vi.advanceTimersByTimeAsync(500);
    expect(await stopped).toBeNull();
    expect(heard).toEqual({ texts: [], errors: [] });
    expect(useVoiceStore.getState()).toMatchObject({ state: "idle", lastTranscription: null });
  });

  it("a new recording started during a transcription drops the older one's answer, failure or text", async () => {
    const { input, heard, sent } = voiceInput({
      transcribe_audio: [
        { error: "Transcription failed: 502", delayMs: 500 },
        { value: { text: "second" }, delayMs: 10 },
      ],
    });
    const first = hold(input, 800);
    await vi.advanceTimersByTimeAsync(100);
    const second = hold(input, 800);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await first).toBeNull();
    expect(await second).toBe("second");
    expect(heard).toEqual({ texts: ["second"], errors: [] });
    expect(sent("start_recording")).toHaveLength(2);
  });

  it("at 60 s the page stops the recording once; the native limit's stop then finds none", async () => {
    const { input, heard, sent } = voiceInput({ transcribe_audio: { value: { text: "a long call" } } });
    await input.startRecording();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await input.stopRecording()).toBeNull();
    expect(sent("stop_recording")).toHaveLength(1);
    expect(heard.texts).toEqual(["a long call"]);
  });

  it("a second start while recording does nothing, and a stop waits for a start still under way", async () => {
    const { input, sent } = voiceInput({ start_recording: { value: null, delayMs: 400 }, transcribe_audio: { value: { text: "ok" } } });
    void input.startRecording();
    void input.startRecording();
    await vi.advanceTimersByTimeAsync(350);
    const stopped = input.stopRecording();
    await vi.advanceTimersByTimeAsync(400);
    expect(await stopped).toBe("ok");
    expect(sent("start_recording")).toHaveLength(1);
    // stop_recording went out only after start_recording had answered.
    const names = (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.calls.map((call) => call.name);
    expect(names).toEqual(["start_recording", "stop_recording", "transcribe_audio"]);
  });
});

// The page's own capture, as far as a brush of the key reaches it: the
// microphone opens, and the audio context closes under the worklet's module
// still loading, which a browser then refuses as the fake does.
describe("voice input on the streaming path", () => {
  class ClosingAudioContext {
    sampleRate = 48_000;
    private refuse: ((error: Error) => void) | null = null;
    audioWorklet = { addModule: () => new Promise<void>((_, reject) => (this.refuse = reject)) };
    close() {
      this.refuse?.(new DOMException("Unable to load a worklet's module.", "AbortError"));
      return Promise.resolve();
    }
  }
  beforeEach(() => {
    vi.stubGlobal("AudioContext", ClosingAudioContext);
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia: async () => ({ getTracks: () => [{ stop() {} }] }) }, configurable: true });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["a stop before 300 ms", (input: VoiceInput) => input.stopRecording()],
    ["a cancel", (input: VoiceInput) => input.cancelVoice()],
  ])("%s while the capture still opens tells the driver nothing", async (_, end) => {
    const { input, heard } = voiceInput({}, { sttProvider: "cloud", sttCloudProvider: "scribe-realtime" });
    const started = input.startRecording();
    await vi.advanceTimersByTimeAsync(80);
    expect(await end(input)).toBeFalsy();
    await started;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(heard).toEqual({ texts: [], errors: [] });
    expect(useVoiceStore.getState()).toMatchObject({ isRecording: false });
    expect(useVoiceStore.getState().state).not.toBe("error");
  });
});

describe("the microphone chosen in the settings", () => {
  const devices = [
    { kind: "audioinput", deviceId: "id-desk", label: "Desk Mic" },
    { kind: "audioinput", deviceId: "id-wheel", label: "wheel microphone " },
    { kind: "audioinput", deviceId: "id-usb", label: "USB Headset" },
    { kind: "audiooutput", deviceId: "id-speakers", label: "Desk Mic" },
  ];
  it.each<[string, string | null | undefined, string | null]>([
    ["no choice records from the default", null, null],
    ["an absent choice too", undefined, null],
    ["a device named alike on both sides", "id-desk", "Desk Mic"],
    ["a label differing in case and blanks", "id-wheel", "Wheel microphone"],
    ["a device the native side does not list", "id-usb", null],
    ["an id the web view no longer lists", "id-gone", null],
  ])("%s", async (_, chosen, deviceName) => {
    const bridge = installFakeBridge(window, {
      commands: { list_audio_devices: { value: ["Desk Mic", "Wheel microphone"] }, set_input_device: { value: null } },
    });
    Object.defineProperty(navigator, "mediaDevices", { value: { enumerateDevices: async () => devices }, configurable: true });
    expect(await applyInputDevice(chosen)).toBe(deviceName);
    expect(bridge.calls.filter((call) => call.name === "set_input_device").map((call) => call.args)).toEqual([{ deviceName }]);
  });
});
