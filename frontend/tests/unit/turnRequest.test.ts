// The window of a long conversation that a turn sends: whole messages only,
// the newest, in their order, within the budget.
import { describe, expect, it } from "vitest";
import { recentHistory } from "../../src/assistant/turnRequest";
import type { ConversationMessage } from "../../src/stores/conversationStore";

const message = (content: string, role: ConversationMessage["role"] = "assistant"): ConversationMessage => ({
  id: content,
  role,
  channel: "general",
  content,
  timestamp: 1,
});

// Each message costs its length and 16 characters of framing: "a".repeat(84) costs 100.
const sized = (letter: string) => message(letter.repeat(84));

describe("the history a turn sends", () => {
  it.each<[string, ConversationMessage[], number, string[]]>([
    ["a conversation within the budget goes whole", [sized("a"), sized("b"), sized("c")], 300, ["a", "b", "c"]],
    ["the oldest message that would pass the budget stays behind, with all before it", [sized("a"), sized("b"), sized("c")], 299, ["b", "c"]],
    ["a newest message larger than the budget is not cut: nothing older goes past it", [sized("a"), message("x".repeat(500))], 300, []],
    ["no conversation yet", [], 300, []],
  ])("%s", (_, history, budget, kept) => {
    const sent = recentHistory(history, history.length, budget);
    expect(sent.map((m) => m.content[0])).toEqual(kept);
    expect(sent.every((m, n) => m.content === history[history.length - sent.length + n].content)).toBe(true);
  });
});
