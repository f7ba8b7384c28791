// @vitest-environment jsdom
// The rules every persisted store follows, each shown on a real store.
import { afterEach, describe, expect, it, vi } from "vitest";
import { presetIds } from "../support/presets";
import { clearStorage, leavePage, limitStorage, restart, seed, stored } from "../support/storage";
import { eventually } from "../support/eventually";

const settings = () => import("../../src/stores/settingsStore");
const sessions = () => import("../../src/stores/sessionStore");
const characters = () => import("../../src/stores/characterStore");
const conversations = () => import("../../src/stores/conversationStore");

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  clearStorage();
});

function consoleOutput() {
  const lines: string[] = [];
  for (const level of ["warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push(`${level} ${values.join(" ")}`));
  return lines;
}

const session = (id: string) => ({ id, status: "ended", simulator: "iracing", trackName: "Spa", carName: "GT3", sessionType: "Race" });

describe("persisted stores", () => {
  it("a stored state of the store's version replaces the defaults member by member", async () => {
    seed("norvella-sessions", { sessions: [session("s1")], activeSessionId: "s1" }, 1);
    const { useSessionStore } = await restart(sessions);
    const state = useSessionStore.getState();
    expect(state.sessions.map((s) => s.id)).toEqual(["s1"]);
    expect(state.activeSessionId).toBe("s1");
    expect(state.viewingSessionId).toBeNull(); // not stored: the default stays
  });

  it("another version without a migration starts from the defaults and is overwritten at the next change", async () => {
    const output = consoleOutput();
    seed("norvella-sessions", { sessions: [session("old")] }, 0);
    const { useSessionStore } = await restart(sessions);
    expect(useSessionStore.getState().sessions).toEqual([]);
    expect(output).toContain("error State loaded from storage couldn't be migrated since no migrate function was provided");
    expect(stored("norvella-sessions")!.version).toBe(0);
    useSessionStore.getState().setViewingSessionId("x");
    expect(stored("norvella-sessions")).toMatchObject({ version: 1, state: { sessions: [], viewingSessionId: "x" } });
  });

  it("another version with a migration is migrated and written back at once", async () => {
    seed("norvella-characters", { activeCharacterId: "harbor", characters: [] }, 3);
    const { useCharacterStore } = await restart(characters);
    expect(useCharacterStore.getState().activeCharacterId).toBe("harbor");
    const written = stored("norvella-characters")!;
    expect(written.version).toBe(4);
    expect((written.state.characters as { id: string }[]).map((c) => c.id)).toEqual(presetIds);
  });

  it("a stored text that is not JSON leaves the defaults and is overwritten at the next change", async () => {
    const output = consoleOutput();
    localStorage.setItem("norvella-settings", "{not json");
    const { useSettingsStore } = await restart(settings);
    expect(useSettingsStore.getState().settings.voice).toBe("nova");
    expect(output.some((line) => line.includes("Stored state is not valid JSON"))).toBe(true);
    useSettingsStore.getState().setSettings({ voice: "alloy" });
    expect(stored("norvella-settings")!.state.settings).toMatchObject({ voice: "alloy" });
  });

  it("without local storage a store works in memory and says so once", async () => {
    const output = consoleOutput();
    vi.stubGlobal("localStorage", undefined);
    const { useSettingsStore } = await restart(settings);
    const { setSettings } = useSettingsStore.getState();
    expect(() => {
      setSettings({ coachingLevel: "high" });
      setSettings({ coachingLevel: "low" });
    }).not.toThrow();
    expect(useSettingsStore.getState().settings.coachingLevel).toBe("low");
    expect(output.filter((line) => line.includes("Local storage is not available"))).toHaveLength(1);
  });

  it("a refused write never reaches the caller: the store goes on in memory and logs once", async () => {
    const output = consoleOutput();
    const { useSettingsStore } = await restart(settings);
    limitStorage(100);
    const { setSettings } = useSettingsStore.getState();
    expect(() => {
      setSettings({ coachingLevel: "high" });
      setSettings({ coachingLevel: "live" });
    }).not.toThrow();
    expect(useSettingsStore.getState().settings.coachingLevel).toBe("live");
    expect(output.filter((line) => line.includes("Could not write the stored state"))).toHaveLength(1);
  });
});

// Counts the writes of one key to local storage.
function writesOf(key: string): { count: number } {
  const writes = { count: 0 };
  const original = Storage.prototype.setItem;
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, name: string, value: string) {
    if (name === key) writes.count++;
    original.call(this, name, value);
  });
  return writes;
}

type ConversationModule = Awaited<ReturnType<typeof conversations>>;
type ConversationStore = ConversationModule["useConversationStore"];

describe("when a store is written", () => {
  const unstored: [string, (store: ReturnType<ConversationStore["getState"]>) => void][] = [
    ["the streaming flag", (store) => store.setIsStreaming(true)],
    ["streamed text", (store) => store.appendStreamingContent("Box this lap")],
    ["streamed text cleared", (store) => store.clearStreamingContent()],
    ["a running tool", (store) => store.addExecutingTool("t1", "get_lap_times")],
    ["a finished tool", (store) => store.completeExecutingTool("t1", true, {})],
    ["the tools cleared", (store) => store.clearExecutingTools()],
  ];

  it.each(unstored)("a change of %s, which is not stored, writes nothing", async (_, change) => {
    const { useConversationStore } = await restart(conversations);
    useConversationStore.getState().createNewConversation();
    leavePage();
    const writes = writesOf("norvella-conversations");
    for (let i = 0; i < 5; i++) change(useConversationStore.getState());
    leavePage();
    expect(writes.count).toBe(0);
  });

  it("the changes of a busy second are one write, on disk within the second; what still waits is written when the page goes", async () => {
    const { useConversationStore } = await restart(conversations);
    useConversationStore.getState().createNewConversation();
    const writes = writesOf("norvella-conversations");
    const message = (n: number) => ({ id: `m${n}`, role: "assistant" as const, channel: "live_coaching" as const, content: `Callout ${n}`, timestamp: n });
    for (let n = 0; n < 20; n++) useConversationStore.getState().addMessage(message(n));
    expect(writes.count).toBeLessThanOrEqual(1);
    const storedMessages = () => (stored("norvella-conversations")!.state.currentConversation as { messages: unknown[] }).messages;
    await eventually(() => expect(storedMessages()).toHaveLength(20));
    expect(writes.count).toBeLessThanOrEqual(2);

    useConversationStore.getState().addMessage(message(20));
    leavePage();
    expect(storedMessages()).toHaveLength(21);
  });
});

describe("a full local storage and the chat history", () => {
  const message = (n: number) => ({ id: `m${n}`, role: "user" as const, channel: "general" as const, content: "x".repeat(400), timestamp: n });

  it("leaves out the conversations changed longest ago, never the current one, and logs what it left out", async () => {
    const output = consoleOutput();
    const { useConversationStore } = await restart(conversations);
    const store = useConversationStore.getState();
    const ids: string[] = [];
    vi.useFakeTimers({ toFake: ["Date"] });
    for (let i = 0; i < 5; i++) {
      vi.setSystemTime(1_000_000 + i * 1000);
      const conversation = store.createNewConversation();
      ids.push(conversation.id);
      useConversationStore.getState().addMessage(message(i));
    }
    // The oldest conversation is current again and gets a message: it is the newest change now.
    useConversationStore.getState().setCurrentConversation(useConversationStore.getState().conversations[4]);
    vi.setSystemTime(2_000_000);
    useConversationStore.getState().addMessage(message(9));
    vi.useRealTimers();

    limitStorage(4000); // room for the current conversation (stored twice) and about two more
    expect(() => useConversationStore.getState().addMessage(message(10))).not.toThrow();

    const dropped = () => output.filter((line) => line.includes("the oldest entries are left out"));
    await eventually(() => expect(dropped()).toHaveLength(1));
    const kept = stored("norvella-conversations")!.state as { conversations: { id: string }[]; currentConversation: { id: string } };
    expect(kept.currentConversation.id).toBe(ids[0]);
    const keptIds = kept.conversations.map((c) => c.id);
    expect(keptIds).toContain(ids[0]);
    expect(keptIds).not.toContain(ids[1]); // the least recently changed went first
    expect(keptIds.length).toBeLessThan(5);
    expect(useConversationStore.getState().conversations).toHaveLength(5); // nothing lost in this run
    expect(dropped()[0]).toContain(ids[1]);

    // Later writes go on without throwing or logging again.
    useConversationStore.getState().updateMessage("m10", { content: "short" });
    const current = () => stored("norvella-conversations")!.state.currentConversation as { messages: { content: string }[] };
    await eventually(() => expect(current().messages.at(-1)!.content).toBe("short"));
    expect(dropped()).toHaveLength(1);
  });

  it("keeps the history in memory when even the current conversation alone does not fit", async () => {
    const output = consoleOutput();
    const { useConversationStore } = await restart(conversations);
    useConversationStore.getState().createNewConversation();
    limitStorage(300);
    expect(() => useConversationStore.getState().addMessage(message(1))).not.toThrow();
    expect(useConversationStore.getState().currentConversation!.messages).toHaveLength(1);
    await eventually(() => expect(output.filter((line) => line.includes("Could not write the stored state"))).toHaveLength(1));
  });
});
