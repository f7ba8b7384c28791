// @vitest-environment jsdom
// A conversation as long as a day's race: local storage keeps its newest
// messages, the page's IndexedDB the older ones, and after a restart the
// conversation is whole again, in order, with every later change.
import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConversationMessage } from "../../src/stores/conversationStore";
import { clearStorage, leavePage, limitStorage, restart, stored } from "../support/storage";
import { eventually } from "../support/eventually";

const conversations = () => import("../../src/stores/conversationStore");
const key = "norvella-conversations";

afterEach(async () => {
  vi.restoreAllMocks();
  clearStorage();
  await new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(`${key}:archive`);
    request.onsuccess = request.onerror = resolve;
  });
});

function consoleOutput() {
  const lines: string[] = [];
  for (const level of ["warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push(`${level} ${values.join(" ")}`));
  return lines;
}

// A live callout of about `size` characters.
const callout = (n: number, size = 200): ConversationMessage => ({
  id: `c${n}`,
  role: "assistant",
  channel: "live_coaching",
  content: `Lap ${n}: brake a little later into turn one. `.padEnd(size, "·"),
  timestamp: 1_000_000 + n,
  coachingEventType: "lap_recap",
});

type Stored = { conversations: { id: string; messages: ConversationMessage[] }[]; currentConversation: { id: string; messages: ConversationMessage[] } };
const storedMessages = () => (stored(key)!.state as Stored).currentConversation.messages;

// Once the key holds the newest message and at most `most` messages in all.
async function keyHoldsNewest(newest: string, most: number) {
  await eventually(() => {
    expect(storedMessages().at(-1)?.id).toBe(newest);
    expect(storedMessages().length).toBeLessThanOrEqual(most);
  });
}

async function raceOf(count: number, size?: number) {
  const { useConversationStore } = await restart(conversations);
  const conversation = useConversationStore.getState().createNewConversation();
  for (let n = 0; n < count; n++) useConversationStore.getState().addMessage(callout(n, size));
  return { useConversationStore, conversation };
}

// After a restart, once the archived messages are back.
async function restartedWith(count: number) {
  leavePage();
  const { useConversationStore } = await restart(conversations);
  await eventually(() => expect(useConversationStore.getState().currentConversation!.messages).toHaveLength(count));
  return useConversationStore;
}

describe("a long conversation", () => {
  it.each([
    { messages: 120, underKeyAtMost: 100 },
    { messages: 2000, underKeyAtMost: 100 },
  ])("of $messages messages keeps at most $underKeyAtMost under the key and is whole after a restart", async ({ messages, underKeyAtMost }) => {
    await raceOf(messages);
    // The key's own form is unchanged: the newest messages, in order, under the conversation.
    await keyHoldsNewest(`c${messages - 1}`, underKeyAtMost);
    const store = await restartedWith(messages);
    const restored = store.getState();
    expect(restored.currentConversation!.messages.map((message) => message.id)).toEqual(Array.from({ length: messages }, (_, n) => `c${n}`));
    expect(restored.conversations[0].messages).toBe(restored.currentConversation!.messages);
  });

  it("past local storage's quota loses nothing and logs no failure", async () => {
    const output = consoleOutput();
    limitStorage(5 * 1024 * 1024);
    // Callouts of a kilobyte, more than the quota holds.
    const count = 6000;
    await raceOf(count, 1000);
    await keyHoldsNewest(`c${count - 1}`, 100);
    const store = await restartedWith(count);
    expect(store.getState().currentConversation!.messages.at(-1)!.content).toBe(callout(count - 1, 1000).content);
    expect(output).toEqual([]);
  }, 60000);

  it("a change of an archived message, a deleted conversation and a message added while the archive loads all hold after a restart", async () => {
    const { useConversationStore, conversation } = await raceOf(300);
    await keyHoldsNewest("c299", 100);
    useConversationStore.getState().updateMessageIn(conversation.id, "c3", { content: "Corrected" });
    const other = useConversationStore.getState().createNewConversation();
    for (let n = 0; n < 150; n++) useConversationStore.getState().addMessage({ ...callout(n), id: `o${n}` });
    await keyHoldsNewest("o149", 100);
    useConversationStore.getState().deleteConversation(other.id);
    useConversationStore.getState().setCurrentConversation(useConversationStore.getState().conversations[0]);
    // The page closes once its archive is settled: a closed page writes nothing more.
    await keyHoldsNewest("c299", 100);

    leavePage();
    const { useConversationStore: restarted } = await restart(conversations);
    restarted.getState().addMessage(callout(300));
    await eventually(() => expect(restarted.getState().currentConversation!.messages).toHaveLength(301));
    const state = restarted.getState();
    expect(state.conversations.map((c) => c.id)).toEqual([conversation.id]);
    expect(state.currentConversation!.messages[3].content).toBe("Corrected");
    expect(state.currentConversation!.messages.map((message) => message.id)).toEqual(Array.from({ length: 301 }, (_, n) => `c${n}`));

    // And once more: what the restart put together is what the next one finds.
    const again = await restartedWith(301);
    expect(again.getState().currentConversation!.messages[3].content).toBe("Corrected");
  }, 30000);

  // A sign-in at the window's start comes before the archive is read: what is
  // set aside for the account signed in before is still the whole history.
  it("of one account, set aside while another signs in at the start, comes back whole at its next sign-in", async () => {
    const alice = { id: "alice-id", email: "alice@example.com" };
    const bob = { id: "bob-id", email: "bob@example.com" };
    const accounts = () => import("../../src/stores/accountStores");
    await (await restart(accounts)).takeStoresOf(alice);
    await raceOf(300);
    await keyHoldsNewest("c299", 100);

    leavePage();
    const { takeStoresOf } = await restart(accounts);
    await takeStoresOf(bob);
    const { useConversationStore } = await conversations();
    expect(useConversationStore.getState().conversations).toEqual([]);
    await takeStoresOf(alice);
    expect(useConversationStore.getState().currentConversation!.messages.map((message) => message.id)).toEqual(
      Array.from({ length: 300 }, (_, n) => `c${n}`),
    );
    // And it stays whole across the next restart.
    await restartedWith(300);
  }, 30000);
});
