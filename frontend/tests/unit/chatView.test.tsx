// @vitest-environment jsdom
// The chat view against the real stores: channel counts and the unread rule,
// which messages show as what, the thinking and streaming states, the input.
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { baselineReasonText, baselineStatusTag } from "../../src/chat/BaselineStrip";
import { ChatInput } from "../../src/chat/ChatInput";
import { ChatPanel } from "../../src/chat/ChatPanel";
import { channelItems } from "../../src/chat/chatChannels";
import { MessageBubble } from "../../src/chat/MessageBubble";
import type { BaselineStatus } from "../../src/coaching/baselineStatus";
import { LiveCoach } from "../../src/coaching/liveCoach";
import { useCharacterStore } from "../../src/stores/characterStore";
import { presetCharacters } from "../../src/stores/characters";
import { type Conversation, type ConversationMessage, useConversationStore } from "../../src/stores/conversationStore";
import { useSessionStore } from "../../src/stores/sessionStore";
import { useVoiceStore } from "../../src/stores/voiceStore";
import { button, click, type Rendered, render, step, textsOf, typeInto } from "../support/render";
import { clearStorage } from "../support/storage";
import { eventually } from "../support/eventually";

let view: Rendered | undefined;
beforeEach(() => {
  useConversationStore.setState({ conversations: [], currentConversation: null, isStreaming: false, streamingContent: "", executingTools: [] });
  useCharacterStore.setState({ activeCharacterId: "vector", characters: presetCharacters.map((character) => ({ ...character })) });
  useVoiceStore.setState({ state: "idle", isRecording: false, lastTranscription: null, audioLevel: 0 });
  useSessionStore.setState({ sessions: [], activeSessionId: null, viewingSessionId: null });
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  clearStorage();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

let clock = 1_000;
function message(role: ConversationMessage["role"], channel: ConversationMessage["channel"], content = `${role} on ${channel}`, extra: Partial<ConversationMessage> = {}): ConversationMessage {
  clock += 1_000;
  return { id: crypto.randomUUID(), role, channel, content, timestamp: clock, ...extra };
}

function conversation(messages: ConversationMessage[], id = crypto.randomUUID()): Conversation {
  return { id, title: `Chat ${id}`, messages, createdAt: 1, updatedAt: 1 };
}

function show(current: Conversation) {
  step(() => useConversationStore.getState().setCurrentConversation(current));
}

const add = (...messages: ConversationMessage[]) => step(() => messages.forEach((m) => useConversationStore.getState().addMessage(m)));
const counts = () => textsOf(view!.container, "[data-count]");
const unread = () => view!.container.querySelector("[data-unread]")?.textContent ?? null;
const bubbles = () => Array.from(view!.container.querySelectorAll<HTMLElement>("[data-message]"), (element) => element.dataset.bubble);

describe("chat panel channels", () => {
  it("without a conversation both channels are empty and both counts 0", () => {
    view = render(<ChatPanel />);
    expect(counts()).toEqual(["0", "0"]);
    expect(view.container.querySelector("[data-empty-state=general]")?.textContent).toContain("Vector is ready");
    click(button(view.container, "Live Coaching"));
    expect(view.container.querySelector("[data-empty-state=live_coaching]")?.textContent).toContain("Live Coaching Feed");
    expect(view.container.querySelector("[data-baseline-strip]")?.textContent).toContain("Baseline: Warming Up");
  });

  it("counts system notices in neither channel but draws them in General, and the live channel's prompts in Live though only callouts show", () => {
    const current = conversation([
      message("user", "general"),
      message("assistant", "general"),
      message("system", "general", "⚠️ Voice error: no microphone"),
      message("user", "live_coaching", "[COACHING:spin] prompt"),
      message("assistant", "live_coaching", "Spin at Eau Rouge, check the car."),
    ]);
    view = render(<ChatPanel />);
    show(current);
    expect(counts()).toEqual(["2", "2"]);
    expect(textsOf(view.container, "[data-message]")).toHaveLength(2);
    // The notice is drawn in General where it was written, between the bubbles.
    expect(textsOf(view.container, "[data-notice] [data-notice-text]")).toEqual(["⚠️ Voice error: no microphone"]);
    expect(Array.from(view.container.querySelectorAll("[data-message], [data-notice]"), (element) => element.hasAttribute("data-notice"))).toEqual([false, false, true]);
    click(button(view.container, "Live Coaching"));
    expect(textsOf(view.container, "[data-message] .markdown-content")).toEqual(["Spin at Eau Rouge, check the car."]);
    expect(view.container.querySelector("[data-notice]")).toBeNull();
  });

  it("raises the unread tag by each increase while General shows, clears it on Live, and keeps it at 0 while Live shows", () => {
    view = render(<ChatPanel />);
    show(conversation([message("user", "general")]));
    expect(unread()).toBeNull();
    add(message("user", "live_coaching"), message("assistant", "live_coaching"));
    expect(unread()).toBe("+2");
    add(message("assistant", "live_coaching"));
    expect(unread()).toBe("+3");
    add(message("assistant", "general"));
    expect(unread()).toBe("+3");

    click(button(view.container, "Live Coaching"));
    expect(unread()).toBeNull();
    add(message("assistant", "live_coaching"));
    click(button(view.container, "General"));
    expect(unread()).toBeNull();
    add(message("assistant", "live_coaching"));
    expect(unread()).toBe("+1");
  });

  it("switching to a conversation with more live messages adds the difference; one with fewer adds nothing beyond what it holds", () => {
    const few = conversation([message("assistant", "live_coaching")]);
    const many = conversation([1, 2, 3, 4].map(() => message("assistant", "live_coaching")));
    view = render(<ChatPanel />);
    show(few);
    expect(unread()).toBe("+1");
    show(many);
    expect(unread()).toBe("+4");
    show(few);
    expect(unread()).toBe("+1");
  });

  it("a new chat has nothing unread, and the callouts it then gets count from there", () => {
    view = render(<ChatPanel />);
    show(conversation([1, 2, 3].map(() => message("assistant", "live_coaching"))));
    expect(unread()).toBe("+3");
    step(() => useConversationStore.getState().createNewConversation());
    expect(counts()).toEqual(["0", "0"]);
    expect(unread()).toBeNull();
    add(message("user", "live_coaching"), message("assistant", "live_coaching"));
    expect(counts()).toEqual(["0", "2"]);
    expect(unread()).toBe("+2");
  });

  it("a Live Coaching turn leaves General's empty state where it is, from the prompt to the reply", () => {
    view = render(<ChatPanel />);
    show(conversation([]));
    const emptyState = view.container.querySelector("[data-empty-state=general]");
    expect(emptyState).not.toBeNull();
    const placeholder = message("assistant", "live_coaching", "", { isThinking: true });
    step(() => useConversationStore.getState().setIsStreaming(true));
    add(message("user", "live_coaching", "[COACHING:lap_completed] prompt"), placeholder);
    expect(view.container.querySelector("[data-empty-state=general]")).toBe(emptyState);
    step(() => {
      useConversationStore.getState().updateMessage(placeholder.id, { content: "Clean lap.", isThinking: false });
      useConversationStore.getState().setIsStreaming(false);
    });
    expect(view.container.querySelector("[data-empty-state=general]")).toBe(emptyState);
  });

  it("while a session is being viewed, the session view takes the panel's place", async () => {
    view = render(<ChatPanel />);
    step(() => useSessionStore.setState({ viewingSessionId: "s1" }));
    // The chat slides out while the view slides in.
    await eventually(() => expect(view!.container.querySelector("[data-chat-panel]")).toBeNull());
    click(button(view.container, "Back to chat"));
    expect(useSessionStore.getState().viewingSessionId).toBeNull();
    expect(view.container.querySelector("[data-chat-panel]")).not.toBeNull();
  });
});

describe("baseline strip", () => {
  const status = (changes: Partial<BaselineStatus>): BaselineStatus => ({ ...new LiveCoach().getBaselineStatus(), ...changes });
  it.each([
    [{ confidence: "reduced", quality: "stable" }, "Baseline: Reduced Confidence"],
    [{ quality: "stable" }, "Baseline: Stable"],
    [{ quality: "building" }, "Baseline: Building"],
    [{}, "Baseline: Warming Up"],
  ] as const)("%j is tagged %s", (changes, label) => expect(baselineStatusTag(status(changes)).label).toBe(label));

  it.each([
    ["invalid_lap_data", "Reduced confidence: invalid lap data"],
    ["stable_history", "Confidence: high"],
    ["building_history", "Confidence: building"],
    ["insufficient_history", "Confidence: low"],
  ] as const)("the reason %s reads %s", (reason, text) => expect(baselineReasonText(reason)).toBe(text));

  it("reads the baseline when the panel shows and every 1500 ms until it goes", () => {
    vi.useFakeTimers();
    let reads = 0;
    const provider = { getBaselineStatus: () => status({ trackedCorners: ++reads, averageSamples: 2.25, quality: "building" }) };
    view = render(<ChatPanel baseline={provider} />);
    click(button(view.container, "Live Coaching"));
    const strip = () => view!.container.querySelector("[data-baseline-strip]")!.textContent;
    const afterShow = reads;
    step(() => vi.advanceTimersByTime(1500));
    expect(reads).toBe(afterShow + 1);
    expect(strip()).toBe(`Baseline: Internal Recent LapsBaseline: Building${reads} corners · 2.3 avg samplesConfidence: low`);
    view.unmount();
    view = undefined;
    vi.advanceTimersByTime(4500);
    expect(reads).toBe(afterShow + 1);
  });

  // The read comes every 1500 ms for the whole race; the panel holds the
  // channel's messages, which an unchanged baseline must not render again.
  it.each([
    { baseline: "an unchanged baseline", read: () => status({ trackedCorners: 3 }), commits: 0 },
    { baseline: "a baseline with one more corner each read", read: (n: number) => status({ trackedCorners: n }), commits: 3 },
  ])("$baseline commits the panel $commits times in three reads", ({ read, commits: expected }) => {
    vi.useFakeTimers();
    let reads = 0;
    let commits = 0;
    const provider = { getBaselineStatus: () => read(++reads) };
    show(conversation([message("user", "general"), message("assistant", "general")]));
    view = render(
      <Profiler id="chat" onRender={() => commits++}>
        <ChatPanel baseline={provider} />
      </Profiler>,
    );
    click(button(view.container, "Live Coaching"));
    step(() => vi.advanceTimersByTime(1000));
    const before = commits;
    for (let n = 0; n < 3; n++) step(() => vi.advanceTimersByTime(1500));
    expect(commits - before).toBe(expected);
  });
});

describe("chat area", () => {
  it("keeps a channel in the order its messages were written, whatever their times", () => {
    const at = (id: string, timestamp: number): ConversationMessage => ({ id, role: "user", channel: "general", content: id, timestamp });
    expect(channelItems([at("a", 30), at("b", 10), at("c1", 20), at("c2", 20)], "general").map((m) => m.id)).toEqual(["a", "b", "c1", "c2"]);
  });

  it("hides a thinking placeholder until text is written into it, showing the turn's bubble meanwhile", async () => {
    const question = message("user", "general", "Gap to P2?");
    const placeholder = message("assistant", "general", "", { isThinking: true });
    view = render(<ChatPanel onSendMessage={() => {}} />);
    show(conversation([question, placeholder]));
    step(() => useConversationStore.getState().setIsStreaming(true));
    expect(bubbles()).toEqual(["user"]);
    expect(view.container.querySelector("[data-streaming-bubble]")?.textContent).toContain("Thinking");

    step(() => useConversationStore.getState().addExecutingTool("call-1", "get_live_standings"));
    const streaming = () => view!.container.querySelector("[data-streaming-bubble]")?.textContent ?? "";
    expect(streaming()).toContain("Running 1 tool...");
    expect(streaming()).toContain("Fetching standings");
    expect(streaming()).not.toContain("Thinking");
    step(() => useConversationStore.getState().completeExecutingTool("call-1", false, "Simulator not connected"));
    expect(streaming()).toContain("Used 1 tool (1 failed)");
    expect(streaming()).toContain("— Simulator not connected");
    step(() => useConversationStore.getState().appendStreamingContent("P2 is 1.4 s ahead"));
    expect(streaming()).toContain("P2 is 1.4 s ahead");

    step(() => {
      useConversationStore.getState().updateMessage(placeholder.id, { content: "P2 is 1.4 s ahead.", isThinking: false });
      useConversationStore.getState().setIsStreaming(false);
    });
    await eventually(() => expect(view!.container.querySelector("[data-streaming-bubble]")).toBeNull());
    expect(bubbles()).toEqual(["user", "card"]);
  });

  it("shows the driver's words while recording, and only then", async () => {
    view = render(<ChatPanel />);
    show(conversation([message("user", "general")]));
    step(() => useVoiceStore.setState({ isRecording: true, lastTranscription: "box this" }));
    expect(view.container.querySelector("[data-live-transcript]")?.textContent).toContain("box this");
    step(() => useVoiceStore.setState({ lastTranscription: "" }));
    await eventually(() => expect(view!.container.querySelector("[data-live-transcript]")).toBeNull());
  });

  it("offers the input only in General, and only when a send action is given", () => {
    view = render(<ChatPanel />);
    expect(view.container.querySelector("[data-chat-input]")).toBeNull();
    view.unmount();
    view = render(<ChatPanel onSendMessage={() => {}} />);
    expect(view.container.querySelector("[data-chat-input]")).not.toBeNull();
    click(button(view.container, "Live Coaching"));
    expect(view.container.querySelector("[data-chat-input]")).toBeNull();
  });
});

describe("message bubble", () => {
  const apology = "Sorry, I encountered an error: timeout";
  it.each([
    { case: "a user message starting with the apology is ordinary", message: message("user", "general", apology), kind: "user", text: apology },
    { case: "an assistant apology is an error without its prefix", message: message("assistant", "general", apology), kind: "error", text: "timeout" },
    {
      case: "tool steps without text show only the summary",
      message: message("assistant", "general", "", { toolSteps: [{ id: "1", name: "get_schema", status: "completed", source: "cloud" }] }),
      kind: "card",
      text: "Used 1 tool",
    },
    { case: "no text and no steps read No response", message: message("assistant", "general", "  "), kind: "card", text: "No response" },
    {
      case: "a live recap carries its header and badge",
      message: message("assistant", "live_coaching", "Lap 9, 1:58.2", { coachingEventType: "personal_best" }),
      compact: true,
      kind: "lapRecap",
      text: "Lap RecapPBLap 9, 1:58.2",
    },
    {
      case: "a live callout shows its badge alone; a lap without one shows none",
      message: message("assistant", "live_coaching", "Closing", { coachingEventType: "gap_closing" }),
      compact: true,
      kind: "compact",
      text: "Gap CloseClosing",
    },
    {
      case: "a completed lap is a recap without a badge",
      message: message("assistant", "live_coaching", "Lap 10", { coachingEventType: "lap_completed" }),
      compact: true,
      kind: "lapRecap",
      text: "Lap RecapLap 10",
    },
  ])("$case", ({ message: shown, compact = false, kind, text }) => {
    view = render(<MessageBubble message={shown} compactMode={compact} />);
    const bubble = view.container.querySelector<HTMLElement>("[data-message]")!;
    expect(bubble.dataset.bubble).toBe(kind);
    const body = bubble.querySelector("[data-bubble] > div:nth-child(2) > div")!.textContent;
    expect(body).toBe(text);
  });

  it.each([
    { case: "a preset's message without a name is signed with the preset's", characterId: "flint", name: "Flint" },
    { case: "an id that is not a preset signs Kerbwise", characterId: "ghost", name: "Kerbwise" },
    { case: "the stored name wins", characterId: "ghost", characterName: "Race Control", name: "Race Control" },
  ])("$case", ({ characterId, characterName, name }) => {
    view = render(<MessageBubble message={message("assistant", "general", "Copy.", { characterId, characterName })} compactMode={false} />);
    expect(view.container.querySelector("[data-author]")?.textContent).toBe(name);
  });

  it("a message whose drawing throws shows its text plainly in its bubble, and the messages around it are drawn", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    // Stored messages come back from local storage in whatever shape they were written.
    const odd = message("assistant", "general", { lap: 12, time: "1:58.2" } as never);
    view = render(<ChatPanel />);
    show(conversation([message("user", "general", "How was that lap?"), odd, message("assistant", "general", "**Box** this lap.")]));
    expect(bubbles()).toEqual(["user", "plain", "card"]);
    expect(view.container.querySelector(`[data-message="${odd.id}"]`)?.textContent).toBe('{"lap":12,"time":"1:58.2"}');
    expect(textsOf(view.container, "[data-message]")[2]).toContain("this lap.");
    expect(useConversationStore.getState().currentConversation?.messages[1]).toBe(odd);
  });

  it("a custom character keeps the default frame but shows its own picture when its avatar names one", () => {
    step(() =>
      useCharacterStore.getState().addCustomCharacter({ ...presetCharacters[0], id: "custom", name: "Mine", avatar: "coach", isPreset: false }),
    );
    view = render(<MessageBubble message={message("assistant", "general", "Copy.", { characterId: "custom" })} compactMode={false} />);
    const avatar = view.container.querySelector<HTMLElement>("[data-avatar]")!;
    expect(avatar.className).toContain("bg-ai-primary/20");
    expect(avatar.querySelector("img")?.getAttribute("src")).toBe("/characters/harbor.svg");
    step(() => avatar.querySelector("img")!.dispatchEvent(new Event("error")));
    expect(avatar.textContent).toBe("🤖");
  });
});

describe("chat input", () => {
  it("sends the trimmed text on Enter and clears the field; a blank text sends nothing", () => {
    const sent: string[] = [];
    view = render(<ChatInput onSendMessage={(text) => void sent.push(text)} onVoiceHoldStart={() => {}} onVoiceHoldEnd={() => {}} />);
    const input = view.container.querySelector("input")!;
    const form = view.container.querySelector("form")!;
    const send = view.container.querySelector<HTMLButtonElement>("button[type=submit]")!;
    typeInto(input, "   ");
    expect(send.disabled).toBe(true);
    step(() => form.requestSubmit());
    typeInto(input, "  box this lap  ");
    expect(send.disabled).toBe(false);
    step(() => form.requestSubmit());
    expect(sent).toEqual(["box this lap"]);
    expect(input.value).toBe("");
  });

  it("reports one start and one end per hold, whether pointer, capture loss or touch events arrive", () => {
    const events: string[] = [];
    view = render(<ChatInput onSendMessage={() => {}} onVoiceHoldStart={() => events.push("start")} onVoiceHoldEnd={() => events.push("end")} />);
    const hold = button(view.container, "Hold to Talk");
    const fire = (type: string) => step(() => hold.dispatchEvent(new Event(type, { bubbles: true })));
    fire("pointerdown");
    fire("touchstart");
    fire("pointerup");
    fire("lostpointercapture");
    fire("touchend");
    fire("touchstart");
    fire("pointercancel");
    expect(events).toEqual(["start", "end", "start", "end"]);
    step(() => useVoiceStore.setState({ isRecording: true }));
    expect(hold.textContent).toBe("Recording...");
  });
});
