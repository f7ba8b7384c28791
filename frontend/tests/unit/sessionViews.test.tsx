// @vitest-environment jsdom
// The assistant's session views against the real stores: cards among the
// General messages, the live banner, the session view opened by a new
// session and left again, durations and marks, and the tools strip.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChatPanel } from "../../src/chat/ChatPanel";
import { useCharacterStore } from "../../src/stores/characterStore";
import { presetCharacters } from "../../src/stores/characters";
import { type ConversationMessage, type ExecutingTool, useConversationStore } from "../../src/stores/conversationStore";
import { type AssistantSession, useSessionStore } from "../../src/stores/sessionStore";
import { useVoiceStore } from "../../src/stores/voiceStore";
import { SessionCard } from "../../src/sessions/SessionCard";
import { SessionView } from "../../src/sessions/SessionView";
import { durationText, sessionMinutes } from "../../src/sessions/sessionLooks";
import { stripTools, ToolActivityStrip } from "../../src/sessions/ToolActivityStrip";
import { button, click, type Rendered, render, step, textsOf } from "../support/render";
import { clearStorage } from "../support/storage";

const now = new Date(2026, 5, 1, 18, 30).getTime();
const minute = 60_000;

function session(id: string, changes: Partial<AssistantSession> = {}): AssistantSession {
  return {
    id,
    status: "ended",
    simulator: "iracing",
    trackName: "Spa",
    carName: "Porsche 911 GT3 R",
    sessionType: "Race",
    startedAt: now - 30 * minute,
    endedAt: now - 10 * minute,
    summary: "",
    messageCount: 2,
    conversationIds: [],
    ...changes,
  };
}

function message(content: string, timestamp: number, changes: Partial<ConversationMessage> = {}): ConversationMessage {
  return { id: crypto.randomUUID(), role: "user", channel: "general", content, timestamp, ...changes };
}

function conversationOf(messages: ConversationMessage[]) {
  const conversation = { id: "c1", title: "Chat", messages, createdAt: now, updatedAt: now };
  step(() => useConversationStore.setState({ conversations: [conversation], currentConversation: conversation }));
}

function sessions(list: AssistantSession[], activeSessionId: string | null = null) {
  step(() => useSessionStore.setState({ sessions: list, activeSessionId }));
}

let view: Rendered | undefined;
beforeEach(() => {
  vi.useFakeTimers({ now, toFake: ["Date"] });
  useSessionStore.setState({ sessions: [], activeSessionId: null, viewingSessionId: null });
  useConversationStore.setState({ conversations: [], currentConversation: null, isStreaming: false, streamingContent: "", executingTools: [] });
  useCharacterStore.setState({ activeCharacterId: "vector", characters: presetCharacters.map((character) => ({ ...character })) });
  useVoiceStore.setState({ state: "speaking", isRecording: false, lastTranscription: null, audioLevel: 0 });
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.useRealTimers();
  clearStorage();
});

const container = () => view!.container;

describe("the General timeline", () => {
  it("shows no card, banner or view without sessions", () => {
    view = render(<ChatPanel />);
    expect(container().querySelector("[data-session-card], [data-session-banner], [data-session-view]")).toBeNull();
    expect(container().querySelector("[data-chat-area=general]")).not.toBeNull();
  });

  it("places sessions among the messages by their start, and a General channel of only sessions shows them", () => {
    view = render(<ChatPanel />);
    sessions([session("s1", { startedAt: now - 20 * minute })]);
    expect(container().querySelectorAll("[data-session-card]")).toHaveLength(1);
    conversationOf([message("before", now - 40 * minute), message("after", now - 5 * minute)]);
    const order = Array.from(container().querySelectorAll("[data-session-card], [data-bubble]"), (element) =>
      element.hasAttribute("data-session-card") ? "session" : (element.textContent ?? "").includes("before") ? "before" : "after",
    );
    expect(order).toEqual(["before", "session", "after"]);
  });

  it.each<[string, number[], string[]]>([
    ["times that run forward", [-40, -20, -5], ["a", "session", "b", "c"]],
    ["a clock that stepped back", [-40, -5, -45], ["a", "session", "b", "c"]],
    ["a clock that stood still at the session's start", [-25, -25, -25], ["a", "b", "c", "session"]],
    ["every message before the session", [-50, -45, -41], ["a", "b", "c", "session"]],
  ])("keeps the messages in their written order with %s, the session before the first one after its start", (_, minutes, order) => {
    view = render(<ChatPanel />);
    sessions([session("s1", { startedAt: now - 25 * minute })]);
    conversationOf(["a", "b", "c"].map((text, i) => message(text, now + minutes[i] * minute)));
    const drawn = Array.from(container().querySelectorAll("[data-session-card], [data-bubble]"), (element) =>
      element.hasAttribute("data-session-card") ? "session" : (element.textContent ?? "").match(/^[abc]/)?.[0],
    );
    expect(drawn).toEqual(order);
  });

  it("shows the active session in a banner that opens its view", async () => {
    view = render(<ChatPanel />);
    sessions([session("s1", { status: "active", endedAt: null }), session("s0")], "s1");
    // A new active session opens its view by itself; back to the chat first.
    expect(useSessionStore.getState().viewingSessionId).toBe("s1");
    step(() => useSessionStore.getState().setViewingSessionId(null));
    const banner = container().querySelector("[data-session-banner]")!;
    expect(banner.textContent).toBe("LiveSpa · Porsche 911 GT3 RView →");
    click(banner);
    expect(useSessionStore.getState().viewingSessionId).toBe("s1");
  });
});

describe("leaving the session view", () => {
  it.each<[string, string, string, string]>([
    ["the active session's view pauses it and quiets the voice", "s1", "paused", "idle"],
    ["another session's view changes nothing else", "s0", "active", "speaking"],
  ])("from %s", async (_, viewed, status, voice) => {
    sessions([session("s1", { status: "active", endedAt: null }), session("s0")], "s1");
    step(() => useSessionStore.getState().setViewingSessionId(viewed));
    view = render(<ChatPanel />);
    click(button(container(), "Close session view"));
    expect(useSessionStore.getState().viewingSessionId).toBeNull();
    expect(useSessionStore.getState().getSessionById("s1")?.status).toBe(status);
    expect(useSessionStore.getState().getSessionById("s0")?.status).toBe("ended");
    expect(useVoiceStore.getState().state).toBe(voice);
  });

  it("a paused active session shows as paused in the live channel's strip", async () => {
    sessions([session("s1", { status: "paused", endedAt: null })], "s1");
    view = render(<ChatPanel />);
    click(button(container(), "Live Coaching"));
    expect(textsOf(container(), "[data-baseline-strip] span")).toEqual(expect.arrayContaining(["Baseline: Paused", "Session paused"]));
  });
});

describe("durations and marks", () => {
  it.each<[number, string, string]>([
    [59, "59m", "59 min"],
    [61, "1h 1m", "1h 1m"],
  ])("%i minutes read %s on the card and %s in the view", (minutes, card, inView) => {
    const ran = session("s1", { startedAt: now - minutes * minute - 30_000, endedAt: now });
    expect(sessionMinutes(ran.startedAt, ran.endedAt, now)).toBe(minutes);
    sessions([ran]);
    view = render(<SessionCard session={ran} onClick={() => undefined} />);
    expect(container().querySelector("[data-session-duration]")?.textContent).toBe(card);
    view.unmount();
    view = render(<SessionView sessionId="s1" onBack={() => undefined} />);
    expect(container().querySelector("[data-session-figures]")?.textContent).toContain(inView);
    expect(durationText(minutes, "view")).toBe(inView);
  });

  it("an AMS 2 session shows its own mark on the card and the common one in the view", () => {
    const ams2 = session("s1", { simulator: "ams2" });
    sessions([ams2]);
    view = render(<SessionCard session={ams2} onClick={() => undefined} />);
    expect(container().textContent).toContain("⚡");
    view.unmount();
    view = render(<SessionView sessionId="s1" onBack={() => undefined} />);
    expect(container().textContent).toContain("🎮");
    expect(container().textContent).toContain("Porsche 911 GT3 R • AMS 2");
  });

  it("a card without a summary says what is in progress", () => {
    view = render(<SessionCard session={session("s1", { sessionType: "" })} onClick={() => undefined} />);
    expect(container().textContent).toContain("Session in progress...");
  });
});

describe("the session view", () => {
  it("names a session it cannot find and leads back", () => {
    const back = vi.fn();
    view = render(<SessionView sessionId="gone" onBack={back} />);
    expect(container().textContent).toContain("Session not found");
    click(button(container(), "← Back to chat"));
    expect(back).toHaveBeenCalledOnce();
  });

  it.each<[string, AssistantSession["status"], string | null, string, string]>([
    ["live", "active", "s1", "Vector is Ready", "Vector is ready to assist. Use push-to-talk or click the mic to ask questions."],
    ["ended", "ended", null, "No Messages Yet", "This session had no conversation history recorded."],
  ])("with no messages (%s) says so", (_, status, active, title, text) => {
    sessions([session("s1", { status })], active);
    view = render(<SessionView sessionId="s1" onBack={() => undefined} />);
    expect(container().querySelector("[data-session-empty]")?.textContent).toBe(`${title}${text}`);
  });

  it("shows the conversation without coaching callouts, and the voice while live", () => {
    sessions([session("s1", { status: "active", endedAt: null })], "s1");
    conversationOf([
      message("What is my gap?", now - 2 * minute),
      message("1.2 s to P3.", now - minute, { role: "assistant", characterId: "vector", characterName: "Vector" }),
      message("Nice lap.", now, { role: "assistant", channel: "live_coaching" }),
      message("⚠️ Voice error: none", now, { role: "system" }),
    ]);
    view = render(<SessionView sessionId="s1" onBack={() => undefined} />);
    expect(textsOf(container(), "[data-session-message]").map((row) => row.replace(/\d\d:\d\d:\d\d.*$/, ""))).toEqual(["What is my gap?", "Vector1.2 s to P3."]);
    expect(container().querySelector("[data-session-voice]")?.textContent).toBe("SpeakingPress push-to-talk or click mic to speak");
  });
});

describe("the tools strip", () => {
  const tool = (id: string, status: ExecutingTool["status"], secondsAgo: number): ExecutingTool => ({ id, name: "get_live_telemetry", status, startedAt: now - secondsAgo * 1000 });

  it("keeps running tools however old and finished ones for 30 s", () => {
    const tools = [tool("old-running", "executing", 120), tool("recent", "completed", 29), tool("old", "completed", 31), tool("failed", "error", 5)];
    expect(stripTools(tools, now).map((entry) => entry.id)).toEqual(["old-running", "recent", "failed"]);
    step(() => useConversationStore.setState({ executingTools: tools, isStreaming: true }));
    view = render(<ToolActivityStrip />);
    expect(container().textContent).toContain("Working on your request...");
    expect(textsOf(container(), "[data-tool-chip]")).toEqual(["Reading live telemetry(120s)", "Reading live telemetry", "Reading live telemetry"]);
  });
});
