// @vitest-environment jsdom
// The history tab: search, the day groups, choosing, returning and deleting.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { answerPreview } from "../../src/history/ConversationListItem";
import { groupByDay, searchConversations } from "../../src/history/conversationHistory";
import { HistoryPanel } from "../../src/history/HistoryPanel";
import { type Conversation, useConversationStore } from "../../src/stores/conversationStore";
import { useUiStore } from "../../src/stores/uiStore";
import { button, click, type Rendered, render, textsOf, typeInto } from "../support/render";
import { clearStorage } from "../support/storage";

const at = (year: number, month: number, day: number, hour = 12) => new Date(year, month - 1, day, hour).getTime();

function chat(id: string, createdAt: number, title = `Chat ${id}`, contents: string[] = []): Conversation {
  return {
    id,
    title,
    createdAt,
    updatedAt: createdAt,
    messages: contents.map((content, index) => ({ id: `${id}-${index}`, role: index % 2 ? "assistant" : "user", channel: "general", content, timestamp: createdAt })),
  };
}

describe("history search", () => {
  const list = [
    chat("a", 1, "Spa practice", ["How was my lap?"]),
    chat("b", 2, "Monza", ["Overlap at turn 1"]),
    chat("c", 3, "Qualifying LAPS", []),
  ];
  it.each([
    ["", ["a", "b", "c"]],
    ["   ", ["a", "b", "c"]],
    ["lap", ["a", "b", "c"]],
    [" lap", ["a", "c"]],
    ["LAPS", ["c"]],
    ["monza", ["b"]],
    ["rain", []],
  ])("%j lists %j", (search, ids) => expect(searchConversations(list, search).map((c) => c.id)).toEqual(ids));
});

describe("history groups", () => {
  const now = new Date(2025, 2, 10, 9);
  it("groups by local day: Today, Yesterday, else month and day; first-met order, list order inside", () => {
    const list = [
      chat("today-late", at(2025, 3, 10, 8)),
      chat("march-5", at(2025, 3, 5)),
      chat("yesterday", at(2025, 3, 9, 23)),
      chat("today-early", at(2025, 3, 10, 0)),
      chat("march-5-last-year", at(2024, 3, 5)),
      chat("new-year", at(2025, 1, 1)),
    ];
    expect(groupByDay(list, now).map((group) => [group.label, group.conversations.map((c) => c.id)])).toEqual([
      ["Today", ["today-late", "today-early"]],
      ["March 5", ["march-5", "march-5-last-year"]],
      ["Yesterday", ["yesterday"]],
      ["January 1", ["new-year"]],
    ]);
  });

  it("finds yesterday across a month's end", () => {
    expect(groupByDay([chat("x", at(2025, 2, 28))], new Date(2025, 2, 1, 7))[0].label).toBe("Yesterday");
  });
});

describe("history panel", () => {
  let view: Rendered | undefined;
  const spa = chat("spa", Date.now() - 1000, "Spa debrief", ["How was it?", "Sector 2 cost you half a second."]);
  const monza = chat("monza", Date.now() - 2000, "Monza plan");
  beforeEach(() => {
    useConversationStore.setState({ conversations: [spa, monza], currentConversation: spa });
    useUiStore.setState({ dataPanelOpen: true, dataPanelTab: "history", historyPreviousConversationId: null });
    view = render(<HistoryPanel />);
  });
  afterEach(() => {
    view?.unmount();
    clearStorage();
  });
  const entry = (id: string) => view!.container.querySelector(`[data-conversation=${id}]`);
  const returnButton = () => view!.container.querySelector("[data-return-to-previous]")?.textContent ?? null;
  const state = () => ({
    current: useConversationStore.getState().currentConversation?.id,
    previous: useUiStore.getState().historyPreviousConversationId,
    open: useUiStore.getState().dataPanelOpen,
  });

  it("choosing another conversation remembers the current one; returning clears the memory", () => {
    expect(entry("spa")!.textContent).toContain("Current conversation");
    click(entry("monza"));
    expect(state()).toEqual({ current: "monza", previous: "spa", open: false });
    expect(returnButton()).toBe("Return to previous current chat: Spa debrief");
    click(button(view!.container, "Return to previous current chat"));
    expect(state()).toEqual({ current: "spa", previous: null, open: false });
    expect(returnButton()).toBeNull();
  });

  it("choosing the current conversation closes the panel and leaves the memory as it was", () => {
    useUiStore.setState({ historyPreviousConversationId: "monza" });
    click(entry("spa"));
    expect(state()).toEqual({ current: "spa", previous: "monza", open: false });
  });

  it("deletes at once without choosing, and the return button goes with the conversation it named", () => {
    click(entry("monza"));
    expect(returnButton()).not.toBeNull();
    click(button(entry("spa")!, "Delete conversation"));
    expect(useConversationStore.getState().conversations.map((c) => c.id)).toEqual(["monza"]);
    expect(state().current).toBe("monza");
    expect(returnButton()).toBeNull();
  });

  it("says No matches for a search that finds nothing, spaces included, and No history yet without any", () => {
    const search = view!.container.querySelector<HTMLInputElement>("input[placeholder='Search...']")!;
    typeInto(search, "rain");
    expect(textsOf(view!.container, "[data-history-empty]")).toEqual(["No matches"]);
    typeInto(search, "   ");
    expect(textsOf(view!.container, "[data-history-group]")).toHaveLength(1);
    click(button(entry("spa")!, "Delete conversation"));
    click(button(entry("monza")!, "Delete conversation"));
    expect(textsOf(view!.container, "[data-history-empty]")).toEqual(["No matches"]);
    typeInto(search, "");
    expect(textsOf(view!.container, "[data-history-empty]")).toEqual(["No history yet"]);
  });

  it("shows the first answer cut to 80 characters and the message count", () => {
    expect(entry("spa")!.textContent).toContain("Sector 2 cost you half a second.");
    const long = chat("long", 1, "Long", ["q", `${"🏁".repeat(10)}${"x".repeat(190)}`]);
    expect(Array.from(answerPreview(long))).toHaveLength(80);
    expect(answerPreview(long).startsWith("🏁".repeat(10))).toBe(true);
    expect(entry("spa")!.textContent).toMatch(/\d\d:\d\d.*2$/);
  });
});
