// @vitest-environment jsdom
// The chat screen over the scripted bridge, as a driver uses it: push-to-talk
// held and brushed, spoken and typed questions, replies to the popup with
// their priority while the simulator has the focus, a failed turn, coaching
// prompts on the live channel, and the live corner coach following its
// settings and keeping quiet while a reply is spoken.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { coachingEngine } from "../../src/coaching/coachingEngine";
import { liveFeedback } from "../../src/coaching/liveFeedback";
import { ChatScreen } from "../../src/main/ChatScreen";
import { ChatScreenBoundary } from "../../src/main/ScreenBoundary";
import type { PopupMessage } from "../../src/popup/popupMessage";
import { useCharacterStore } from "../../src/stores/characterStore";
import { presetCharacters } from "../../src/stores/characters";
import { useConversationStore } from "../../src/stores/conversationStore";
import { type AppSettings, defaultSettings, useSettingsStore } from "../../src/stores/settingsStore";
import { useSessionStore } from "../../src/stores/sessionStore";
import { useVoiceStore } from "../../src/stores/voiceStore";
import { type FakeAnswer, type FakeBridgeControl, installFakeBridge } from "../support/fakeBridge";
import { button, click, type Rendered, render, step, typeInto } from "../support/render";
import { clearStorage } from "../support/storage";
import { eventually } from "../support/eventually";

const ok = (value: unknown): FakeAnswer => ({ value });
const reply = (content: string, delayMs?: number): FakeAnswer => ({ value: { content, tool_calls: null, finish_reason: "stop" }, delayMs });
const iracing = { id: "iracing", name: "iRacing", process_name: "iRacingSim64DX11.exe", is_running: true, window_title: null };
const wav = [82, 73, 70, 70, 1, 2, 3, 4];

let view: Rendered | undefined;
let lines: string[];

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  lines = [];
  for (const level of ["log", "debug", "info", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push(values.map(String).join(" ").replace(/^\d\d:\d\d:\d\d\.\d{3} /, "")));
  useSettingsStore.setState({ settings: defaultSettings() });
  useCharacterStore.setState({ activeCharacterId: "vector", characters: presetCharacters.map((character) => ({ ...character })) });
  useConversationStore.setState({ conversations: [], currentConversation: null, isStreaming: false, streamingContent: "", executingTools: [] });
  useSessionStore.setState({ sessions: [], activeSessionId: null, viewingSessionId: null });
  useVoiceStore.setState({ state: "idle", isRecording: false, lastTranscription: null, audioLevel: 0 });
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
  clearStorage();
});

async function later(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

interface Screen {
  bridge: FakeBridgeControl;
  sent(name: string): Record<string, unknown>[];
  popups(): PopupMessage[];
}

// The chat screen of a signed-in driver, the main window in the background
// unless `focused`, with the simulator's program running.
async function chatScreen(commands: Record<string, FakeAnswer | FakeAnswer[]> = {}, { focused = false } = {}): Promise<Screen> {
  const bridge = installFakeBridge(window, {
    commands: {
      session_db_init: ok(null),
      get_auth_token: ok("session-token"),
      set_llm_config: ok(null),
      "plugin:window|is_focused": ok(focused),
      "plugin:window|get_all_windows": ok(["main", "popup"]),
      "plugin:window|show": ok(null),
      "plugin:global-shortcut|is_registered": ok(false),
      "plugin:global-shortcut|register": ok(null),
      "plugin:global-shortcut|unregister": ok(null),
      list_known_sims: ok([iracing]),
      detect_running_sims: ok([iracing]),
      start_recording: ok(null),
      stop_recording: ok(wav),
      transcribe_audio: ok({ text: " Box this lap? " }),
      text_to_speech: ok([1, 2, 3]),
      chat_with_llm: reply("Copy, box this lap."),
      ...commands,
    },
  });
  // As the window draws it.
  view = render(
    <ChatScreenBoundary>
      <ChatScreen />
    </ChatScreenBoundary>,
  );
  await later(0);
  return {
    bridge,
    sent: (name) => bridge.calls.filter((call) => call.name === name).map((call) => call.args),
    popups: () => bridge.emitted.filter((event) => event.event === "popup:show-message").map((event) => event.payload as PopupMessage),
  };
}

function pushToTalkKey(type: "keydown" | "keyup"): void {
  step(() => {
    window.dispatchEvent(new KeyboardEvent(type, { code: "KeyR", key: "R", ctrlKey: type === "keydown", shiftKey: type === "keydown", bubbles: true }));
  });
}

async function holdKey(ms: number): Promise<void> {
  pushToTalkKey("keydown");
  await later(ms);
  pushToTalkKey("keyup");
  await later(0);
}

async function typeMessage(text: string): Promise<void> {
  typeInto(view!.container.querySelector<HTMLInputElement>('input[placeholder="Type a message..."]')!, text);
  click(button(view!.container, "Send"));
  await later(0);
}

const messages = () => useConversationStore.getState().currentConversation?.messages ?? [];
const settings = (changes: Partial<AppSettings>) => step(() => useSettingsStore.getState().setSettings(changes));

describe("push-to-talk", () => {
  it("a brush of 200 ms neither records nor interrupts the reply being spoken", async () => {
    const screen = await chatScreen();
    step(() => useVoiceStore.getState().setState("speaking"));
    await holdKey(200);
    await later(1000);
    expect(screen.sent("start_recording")).toEqual([]);
    expect(useVoiceStore.getState().state).toBe("speaking");
  });

  it("a hold of 400 ms stops the reply, records from 300 ms on and stops on release", async () => {
    const screen = await chatScreen();
    step(() => useVoiceStore.getState().setState("speaking"));
    pushToTalkKey("keydown");
    await later(299);
    expect(screen.sent("start_recording")).toEqual([]);
    expect(useVoiceStore.getState().state).toBe("speaking");
    await later(1);
    expect(screen.sent("start_recording")).toHaveLength(1);
    expect(useVoiceStore.getState()).toMatchObject({ state: "listening", isRecording: true });
    await later(100);
    pushToTalkKey("keyup");
    await later(0);
    expect(screen.sent("stop_recording")).toHaveLength(1);
  });

  it("a second press while recording is ignored", async () => {
    const screen = await chatScreen();
    pushToTalkKey("keydown");
    await later(400);
    const holdToTalk = button(view!.container, "Recording...");
    step(() => holdToTalk.dispatchEvent(new Event("touchstart", { bubbles: true })));
    await later(400);
    expect(screen.sent("start_recording")).toHaveLength(1);
  });

  it("the stop button is offered while the driver is heard, and ends the recording", async () => {
    const screen = await chatScreen();
    expect(view!.container.textContent).not.toContain("Stop");
    pushToTalkKey("keydown");
    await later(400);
    click(button(view!.container, "Stop"));
    await later(0);
    expect(screen.sent("stop_recording")).toHaveLength(1);
    expect(useVoiceStore.getState().isRecording).toBe(false);
  });

  it("the screen going during a recording ends it, and the next screen's press records again", async () => {
    const screen = await chatScreen();
    pushToTalkKey("keydown");
    await later(400);
    expect(useVoiceStore.getState()).toMatchObject({ state: "listening", isRecording: true });
    view!.unmount();
    view = undefined;
    await later(0);
    expect(screen.sent("stop_recording")).toHaveLength(1);
    expect(useVoiceStore.getState()).toMatchObject({ state: "idle", isRecording: false, audioLevel: 0, lastTranscription: null });

    view = render(<ChatScreen />);
    await later(0);
    await holdKey(800);
    expect(screen.sent("start_recording")).toHaveLength(2);
    await eventually(() => expect(screen.sent("transcribe_audio")).toHaveLength(1));
  });

  it("records from the microphone chosen in the settings, by its name, from the start and after a change", async () => {
    const devices = [
      { kind: "audioinput", deviceId: "id-desk", label: "Desk Mic" },
      { kind: "audioinput", deviceId: "id-wheel", label: "Wheel microphone" },
    ];
    Object.defineProperty(navigator, "mediaDevices", { value: { enumerateDevices: async () => devices }, configurable: true });
    settings({ inputDeviceId: "id-desk" });
    const screen = await chatScreen({ list_audio_devices: ok(["Desk Mic", "Wheel microphone"]), set_input_device: ok(null) });
    await eventually(() => expect(screen.sent("set_input_device")).toEqual([{ deviceName: "Desk Mic" }]));
    settings({ inputDeviceId: "id-wheel" });
    settings({ inputDeviceId: null });
    await eventually(() => expect(screen.sent("set_input_device")).toEqual([{ deviceName: "Desk Mic" }, { deviceName: "Wheel microphone" }, { deviceName: null }]));
  });

  it("the level bars take the capture's newest level ten times a second at most", async () => {
    const screen = await chatScreen();
    pushToTalkKey("keydown");
    await later(400);
    const shown: number[] = [];
    const unsubscribe = useVoiceStore.subscribe((state, before) => {
      if (state.audioLevel !== before.audioLevel) shown.push(state.audioLevel);
    });
    for (let block = 1; block <= 30; ++block) {
      step(() => screen.bridge.deliver("audio-level", block / 100));
      await later(10);
    }
    unsubscribe();
    expect(shown).toEqual([0.01, 0.11, 0.21]);
  });

  it("a voice failure is told in the chat", async () => {
    await chatScreen({ start_recording: { error: "No input device available" } });
    await holdKey(400);
    expect(messages().at(-1)).toMatchObject({ role: "system", channel: "general", content: "⚠️ Voice error: No input device available" });
    expect(lines).toContain('ERROR [voice] Voice error {"error":"No input device available"}');
  });
});

describe("a chat screen that cannot be drawn", () => {
  it("offers a new chat in the window's place, which draws the screen again and keeps the stored conversation", async () => {
    // A stored conversation of a shape the screen cannot draw.
    const broken = { id: "broken", title: "Stint", messages: { lap: 12 }, createdAt: 1, updatedAt: 1 } as never;
    step(() => useConversationStore.setState({ conversations: [broken], currentConversation: broken }));
    await chatScreen();
    expect(view!.container.querySelector("[data-screen-failed=chat]")?.textContent).toContain("Something went wrong while drawing this screen.");
    expect(lines.some((line) => line.startsWith('ERROR [app] Failed to draw a screen {"screen":"chat"'))).toBe(true);

    click(button(view!.container, "Start a New Chat"));
    await later(0);
    expect(view!.container.querySelector("[data-screen-failed]")).toBeNull();
    expect(view!.container.querySelector('input[placeholder="Type a message..."]')).not.toBeNull();
    expect(useConversationStore.getState().conversations.map((conversation) => conversation.id).slice(1)).toEqual(["broken"]);
    await typeMessage("Box this lap?");
    await eventually(() => expect(messages().map((message) => message.content)).toEqual(["Box this lap?", "Copy, box this lap."]));
  });
});

describe("spoken and typed questions", () => {
  it.each<[string, Partial<AppSettings>, boolean]>([
    ["with the speaker on", {}, true],
    ["with the speaker off", { voice: undefined }, false],
  ])("a spoken question's reply is spoken %s", async (_, changes, spoken) => {
    const screen = await chatScreen();
    settings(changes);
    await holdKey(800);
    // jsdom plays no audio: a spoken reply ends in a voice error note there.
    const conversation = () => messages().filter((message) => message.role !== "system").map((message) => message.content);
    await eventually(() => expect(conversation()).toEqual(["Box this lap?", "Copy, box this lap."]));
    await later(0);
    expect(screen.sent("text_to_speech").map((args) => args.text)).toEqual(spoken ? ["Copy, box this lap."] : []);
  });

  it.each<[string, string, string[]]>([
    ["with markdown and a rich block is spoken as its words", '## Box\n\n| Lap | Fuel |\n|---|---|\n| 12 | **3.1 L** |\n\n```rich:laptime\n{"time": 118.2}\n```', ["Box\n\nLap, Fuel\n12, 3.1 L"]],
    ["made only of a rich block is not spoken", '```rich:laptime\n{"time": 118.2}\n```', []],
  ])("a spoken question's reply %s, and kept whole in the chat", async (_, answer, spoken) => {
    const screen = await chatScreen({ chat_with_llm: reply(answer) });
    await holdKey(800);
    await eventually(() => expect(messages().find((message) => message.role === "assistant")?.isThinking).toBe(false));
    await later(0);
    expect(screen.sent("text_to_speech").map((args) => args.text)).toEqual(spoken);
    const stored = messages().find((message) => message.role === "assistant")!;
    expect(stored.richContent).toContainEqual(expect.objectContaining({ type: "lapTime", time: 118.2 }));
    expect(stored.content).toBe(answer.replace(/```rich:[\s\S]*```/, "").trim());
  });

  it("a typed and a spoken question 0.5 s apart while a coaching reply runs each wait their turn and get their own reply, in order", async () => {
    const screen = await chatScreen({
      chat_with_llm: [reply("Lift and hold.", 3000), reply("Fuel for 12 laps.", 3000), reply("Copy, box this lap.", 3000)],
    });
    const field = () => view!.container.querySelector<HTMLInputElement>('input[placeholder="Type a message..."]')!;
    step(() => coachingEngine.onFlagChange("Green"));
    await later(0);
    expect(screen.sent("chat_with_llm")).toHaveLength(1);
    await typeMessage("How much fuel?");
    expect(field().value).toBe("");
    await later(500);
    // The spoken question comes while the coaching reply still runs.
    await holdKey(800);
    await later(9000);
    const on = (channel: string) => messages().filter((message) => message.channel === channel && message.role !== "system");
    expect(on("general").map((message) => [message.role, message.content])).toEqual([
      ["user", "How much fuel?"],
      ["assistant", "Fuel for 12 laps."],
      ["user", "Box this lap?"],
      ["assistant", "Copy, box this lap."],
    ]);
    expect(on("live_coaching").map((message) => message.content)).toEqual([expect.stringMatching(/^\[COACHING EVENT:type=flag_change\]/), "Lift and hold."]);
    // One request at a time, each with the exchanges before it.
    const requests = screen.sent("chat_with_llm").map((args) => (args.request as { messages: { content: string }[] }).messages.map((m) => m.content));
    expect(requests.map((request) => request.at(-1))).toEqual([expect.stringMatching(/^\[COACHING EVENT/), "How much fuel?", "Box this lap?"]);
    expect(requests[2].slice(-3)).toEqual(["How much fuel?", "Fuel for 12 laps.", "Box this lap?"]);
    expect(screen.sent("text_to_speech").map((args) => args.text)).toEqual(["Copy, box this lap."]);
  });

  it("a typed question's reply is never spoken, and a recording in progress is dropped", async () => {
    const screen = await chatScreen();
    pushToTalkKey("keydown");
    await later(400);
    await typeMessage("How is my fuel?");
    await eventually(() => expect(messages().map((message) => message.content)).toEqual(["How is my fuel?", "Copy, box this lap."]));
    expect(useVoiceStore.getState()).toMatchObject({ state: "idle", isRecording: false });
    pushToTalkKey("keyup");
    await later(1000);
    expect(screen.sent("transcribe_audio")).toEqual([]);
    expect(screen.sent("text_to_speech")).toEqual([]);
  });
});

describe("the order of the chat", () => {
  // Each read of the clock moves it by this much (0: it stands still).
  it.each<[string, number]>([
    ["stands still", 0],
    ["moves on between reads", 2],
    ["steps back between reads", -3],
  ])("every reply is drawn below its question while the clock %s", async (_, stepMs) => {
    await chatScreen({ chat_with_llm: [reply("First answer."), reply("Second answer.")] }, { focused: true });
    let clock = Date.now();
    vi.spyOn(Date, "now").mockImplementation(() => (clock += stepMs));
    for (const question of ["First question?", "Second question?"]) {
      await typeMessage(question);
      await eventually(() => expect(messages().at(-1)?.isThinking).toBe(false));
    }
    const drawn = Array.from(view!.container.querySelectorAll("[data-message]"), (bubble) => bubble.textContent ?? "");
    expect(drawn.map((text) => text.match(/(First|Second) (question\?|answer\.)/)?.[0])).toEqual([
      "First question?",
      "First answer.",
      "Second question?",
      "Second answer.",
    ]);
  });
});

describe("replies on the popup", () => {
  it.each<[string, string]>([
    ["Yellow flag in sector 2, hold position.", "high"],
    ["Consider a softer rear bar next stint.", "low"],
    ["Gap to P3 is 1.4 seconds.", "normal"],
  ])("%s shows as %s while the simulator has the focus", async (answer, priority) => {
    const screen = await chatScreen({ chat_with_llm: reply(answer) });
    await typeMessage("Anything?");
    await eventually(() => expect(screen.popups()).toHaveLength(1));
    expect(screen.popups()[0]).toMatchObject({
      content: answer,
      priority,
      autoDismissMs: 8000,
      characterName: "Vector",
      compactPreview: false,
      runtimeMeta: { modelProvider: "cloud", modelId: "gpt-5-mini", allowProactiveCoaching: true, allowHighPriorityVoice: true },
    });
  });

  it("no reply goes to the popup while the main window has the focus, or without a simulator", async () => {
    const focused = await chatScreen({}, { focused: true });
    await typeMessage("Anything?");
    await eventually(() => expect(messages()).toHaveLength(2));
    await later(0);
    expect(focused.popups()).toEqual([]);
    view!.unmount();
    view = undefined;

    const noSimulator = await chatScreen({ detect_running_sims: ok([]) });
    await typeMessage("Anything?");
    await eventually(() => expect(messages().filter((message) => message.role === "assistant").at(-1)?.isThinking).toBe(false));
    await later(0);
    expect(noSimulator.popups()).toEqual([]);
  });

  it("a missing local model server is told on the popup even with the main window focused", async () => {
    const screen = await chatScreen({ chat_with_llm: { error: "error sending request for url (http://localhost:11434/api/chat)" } }, { focused: true });
    await typeMessage("Anything?");
    await eventually(() => expect(screen.popups()).toHaveLength(1));
    expect(screen.popups()[0]).toMatchObject({
      content: "Ollama is not running. Please start Ollama or switch to Cloud provider in Settings.",
      priority: "high",
      autoDismissMs: 10000,
    });
  });
});

describe("coaching prompts", () => {
  it("go to the live channel with the engine's priority, and their reply keeps it on the popup", async () => {
    const screen = await chatScreen({ chat_with_llm: reply("Yellow in sector 2, lift and hold.") });
    step(() => coachingEngine.onFlagChange("Green"));
    await eventually(() => expect(screen.popups()).toHaveLength(1));
    const [prompt, answer] = messages();
    expect(prompt).toMatchObject({ role: "user", channel: "live_coaching", coachingEventType: "flag_change", coachingPriority: "routine", coachingReason: "flag_state_change" });
    expect(prompt.content).toMatch(/^\[COACHING EVENT:type=flag_change\] /);
    expect(answer).toMatchObject({ role: "assistant", channel: "live_coaching", content: "Yellow in sector 2, lift and hold.", coachingPriority: "routine" });
    // A routine event's reply is a tip, whatever its words.
    expect(screen.popups()[0].priority).toBe("low");
    expect(screen.sent("text_to_speech")).toEqual([]);
  });

  it("are not sent for a character whose policy forbids proactive coaching", async () => {
    const screen = await chatScreen();
    step(() => useCharacterStore.getState().syncCharacterFromCloud("vector", { policy: { allowProactiveCoaching: false, allowHighPriorityVoice: true } }));
    step(() => coachingEngine.onSpin());
    await later(5000);
    expect(messages()).toEqual([]);
    expect(screen.sent("chat_with_llm")).toEqual([]);
  });

  it("stop with the screen", async () => {
    await chatScreen();
    expect(coachingEngine.isActive()).toBe(true);
    view!.unmount();
    view = undefined;
    expect(coachingEngine.isActive()).toBe(false);
  });
});

describe("the live corner coach", () => {
  const started = () => lines.filter((line) => line.includes("LiveCoach started")).length;
  const stopped = () => lines.filter((line) => line.includes("LiveCoach stopped")).length;

  it("runs while live coaching is on at medium, high or live, and is started afresh on a change", async () => {
    await chatScreen();
    expect(started()).toBe(0);
    settings({ raceAssistant: { liveCoachingEnabled: true } });
    expect([started(), stopped()]).toEqual([1, 0]);
    settings({ coachingLevel: "low" });
    expect([started(), stopped()]).toEqual([1, 1]);
    settings({ coachingLevel: "high" });
    expect([started(), stopped()]).toEqual([2, 1]);
    settings({ coachingLevel: "live" });
    expect([started(), stopped()]).toEqual([3, 2]);
    view!.unmount();
    view = undefined;
    expect(stopped()).toBe(3);
  });

  it("is told when the engineer's reply starts and stops being spoken", async () => {
    const told: string[] = [];
    vi.spyOn(liveFeedback, "onAISpeechStart").mockImplementation(() => told.push("start"));
    vi.spyOn(liveFeedback, "onAISpeechEnd").mockImplementation(() => told.push("end"));
    await chatScreen();
    // Synthesis, playback, a barge-in pause and the reply resumed.
    for (const state of ["speaking", "speaking", "listening", "processing", "speaking", "idle"] as const) step(() => useVoiceStore.getState().setState(state));
    expect(told).toEqual(["start", "end", "start", "end"]);
    step(() => useVoiceStore.getState().setState("speaking"));
    view!.unmount();
    view = undefined;
    expect(told).toEqual(["start", "end", "start", "end", "start", "end"]);
  });
});

describe("the conversation", () => {
  it("exists from the start and again after the current one is deleted", async () => {
    await chatScreen();
    const first = useConversationStore.getState().currentConversation;
    expect(first).not.toBeNull();
    step(() => useConversationStore.getState().deleteConversation(first!.id));
    expect(useConversationStore.getState().currentConversation).not.toBeNull();
    expect(useConversationStore.getState().currentConversation!.id).not.toBe(first!.id);
  });
});
