// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { clearStorage, restart, seed, stored } from "../support/storage";
import { eventually } from "../support/eventually";

const conversations = () => import("../../src/stores/conversationStore");
const sessions = () => import("../../src/stores/sessionStore");
const ui = () => import("../../src/stores/uiStore");

afterEach(() => {
  vi.useRealTimers();
  clearStorage();
});

const message = (id: string, extra = {}) => ({ id, role: "user" as const, channel: "general" as const, content: id, timestamp: 1, ...extra });

describe("conversation store", () => {
  it("titles a conversation with its local creation time, AM/PM after a plain blank", async () => {
    const { conversationTitle } = await restart(conversations);
    expect(conversationTitle(new Date(2025, 2, 1, 14, 5))).toBe("Chat - Mar 1, 02:05 PM");
    expect(conversationTitle(new Date(2025, 11, 24, 9, 30))).toBe("Chat - Dec 24, 09:30 AM");
  });

  it("creates conversations newest first and mirrors the current one into the list", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 1000 });
    const { useConversationStore } = await restart(conversations);
    const store = () => useConversationStore.getState();
    const first = store().createNewConversation();
    const second = store().createNewConversation();
    expect(store().conversations.map((c) => c.id)).toEqual([second.id, first.id]);
    expect(first).toMatchObject({ messages: [], createdAt: 1000, updatedAt: 1000 });

    vi.setSystemTime(2000);
    store().addMessage(message("a"));
    store().updateMessage("a", { content: "changed" });
    vi.setSystemTime(3000);
    store().updateMessage("unknown", { content: "nothing" });
    expect(store().currentConversation).toMatchObject({ id: second.id, updatedAt: 3000 });
    expect(store().currentConversation!.messages.map((m) => m.content)).toEqual(["changed"]);
    expect(store().conversations[0]).toEqual(store().currentConversation);
  });

  it("drops a message while no conversation is current", async () => {
    const { useConversationStore } = await restart(conversations);
    useConversationStore.getState().addMessage(message("lost"));
    expect(useConversationStore.getState().conversations).toEqual([]);
    expect(useConversationStore.getState().currentConversation).toBeNull();
  });

  it("deleting the current conversation makes the newest remaining one current, or none", async () => {
    const { useConversationStore } = await restart(conversations);
    const store = () => useConversationStore.getState();
    const older = store().createNewConversation();
    store().createNewConversation();
    const newest = store().createNewConversation();
    store().setCurrentConversation(older);
    store().deleteConversation(older.id);
    expect(store().currentConversation!.id).toBe(newest.id);
    for (const conversation of store().conversations) store().deleteConversation(conversation.id);
    expect(store().currentConversation).toBeNull();
  });

  it("after a restart the history reappears; the live answer state does not", async () => {
    let { useConversationStore } = await restart(conversations);
    const conversation = useConversationStore.getState().createNewConversation();
    useConversationStore.getState().addMessage(message("thinking", { role: "assistant", isThinking: true }));
    useConversationStore.getState().setIsStreaming(true);
    useConversationStore.getState().appendStreamingContent("partial");
    useConversationStore.getState().addExecutingTool("call-1", "get_live_session");
    expect(Object.keys(stored("norvella-conversations")!.state)).toEqual(["conversations", "currentConversation"]);

    ({ useConversationStore } = await restart(conversations));
    const state = useConversationStore.getState();
    expect(state.currentConversation!.id).toBe(conversation.id);
    expect(state.currentConversation!.messages[0].isThinking).toBe(true);
    expect(state.conversations).toHaveLength(1);
    expect([state.isStreaming, state.streamingContent, state.executingTools]).toEqual([false, "", []]);
  });

  it("tracks executing tools to their end", async () => {
    const { useConversationStore } = await restart(conversations);
    const store = () => useConversationStore.getState();
    store().addExecutingTool("a", "first");
    store().addExecutingTool("b", "second");
    store().completeExecutingTool("a", true, { ok: 1 });
    store().completeExecutingTool("b", false, "failed");
    expect(store().executingTools.map((t) => [t.id, t.status, t.result])).toEqual([
      ["a", "completed", { ok: 1 }],
      ["b", "error", "failed"],
    ]);
    store().clearExecutingTools();
    expect(store().executingTools).toEqual([]);
  });
});

describe("assistant session store", () => {
  const start = { simulator: "iracing", trackName: "Spa", carName: "GT3", sessionType: "Race" };

  it.each([
    [{ sessionType: "Race", trackName: "Spa", carName: "GT3", lapsCompleted: 12, bestLapTime: 125.5 }, "Race at Spa in GT3. 12 laps, best 2:05.500."],
    [{}, "Session at Unknown Track"],
    [{ sessionType: "", trackName: "", carName: "" }, "Session at Unknown Track"],
    [{ sessionType: "Practice", trackName: "Monza", lapsCompleted: 3 }, "Practice at Monza. 3 laps completed."],
    [{ trackName: "Monza", bestLapTime: 90 }, "Session at Monza"],
  ])("summarises %j", async (session, summary) => {
    const { summarizeSession } = await restart(sessions);
    expect(summarizeSession(session)).toBe(summary);
  });

  it("starting a session ends only an active previous one", async () => {
    const { useSessionStore } = await restart(sessions);
    const store = () => useSessionStore.getState();
    const first = store().startSession(start);
    store().pauseActiveSession();
    const second = store().startSession({ ...start, trackName: "Monza" });
    expect(store().getSessionById(first.id)!.status).toBe("paused");
    expect(store().activeSessionId).toBe(second.id);
    expect(store().viewingSessionId).toBe(second.id);
    const third = store().startSession(start);
    expect(store().getSessionById(second.id)).toMatchObject({ status: "ended" });
    expect(store().getSessionById(second.id)!.endedAt).not.toBeNull();
    expect(store().sessions.map((s) => s.id)).toEqual([third.id, second.id, first.id]);
  });

  it("recomputes the summary only for the values it is made of", async () => {
    const { useSessionStore } = await restart(sessions);
    const store = () => useSessionStore.getState();
    const session = store().startSession(start);
    expect(session.summary).toBe("Race at Spa in GT3");
    store().updateSession(session.id, { lapsCompleted: 4, bestLapTime: 59.9996 });
    expect(store().getSessionById(session.id)!.summary).toBe("Race at Spa in GT3. 4 laps, best 1:00.000.");
    store().updateSession(session.id, { sessionType: "Qualifying", messageCount: 2 });
    expect(store().getSessionById(session.id)!.summary).toBe("Race at Spa in GT3. 4 laps, best 1:00.000.");
  });

  it("ends a paused session more than two hours after its start", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 0 });
    const { useSessionStore } = await restart(sessions);
    const store = () => useSessionStore.getState();
    const session = store().startSession(start);
    vi.setSystemTime(3 * 60 * 60 * 1000);
    store().checkSessionTimeout(); // still active: no time-out
    expect(store().activeSessionId).toBe(session.id);
    store().pauseActiveSession();
    vi.setSystemTime(2 * 60 * 60 * 1000);
    store().checkSessionTimeout(); // exactly two hours: not more
    expect(store().activeSessionId).toBe(session.id);
    vi.setSystemTime(2 * 60 * 60 * 1000 + 1);
    store().checkSessionTimeout();
    expect(store().activeSessionId).toBeNull();
    expect(store().getSessionById(session.id)!.status).toBe("ended");
  });

  it("links a conversation once, counts messages and forgets a deleted session everywhere", async () => {
    const { useSessionStore } = await restart(sessions);
    const store = () => useSessionStore.getState();
    const session = store().startSession(start);
    store().linkConversation(session.id, "c1");
    store().linkConversation(session.id, "c1");
    store().addMessageToSession(session.id);
    expect(store().getActiveSession()).toMatchObject({ conversationIds: ["c1"], messageCount: 1 });
    store().deleteSession(session.id);
    expect([store().activeSessionId, store().viewingSessionId, store().getViewingSession()]).toEqual([null, null, null]);
  });

  it("a stored state of another version is discarded", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    seed("norvella-sessions", { sessions: [{ id: "old" }], activeSessionId: "old" }, 2);
    const { useSessionStore } = await restart(sessions);
    expect(useSessionStore.getState().sessions).toEqual([]);
    expect(useSessionStore.getState().activeSessionId).toBeNull();
    vi.restoreAllMocks();
  });
});

describe("interface store", () => {
  it("opening a tab opens the data panel; only showRuntimeMeta is stored", async () => {
    let { useUiStore } = await restart(ui);
    useUiStore.getState().setDataPanelTab("history");
    expect(useUiStore.getState()).toMatchObject({ dataPanelOpen: true, dataPanelTab: "history" });
    useUiStore.getState().toggleDataPanel();
    expect(useUiStore.getState().dataPanelOpen).toBe(false);
    useUiStore.setState({ showRuntimeMeta: true });
    await eventually(() => expect(stored("norvella-ui")).toEqual({ state: { showRuntimeMeta: true }, version: 0 }));
    ({ useUiStore } = await restart(ui));
    expect(useUiStore.getState()).toMatchObject({ showRuntimeMeta: true, dataPanelOpen: false, dataPanelTab: "live" });
  });
});
