// What one chat turn sends as a race goes on: the bytes of the request's
// messages at turn 10, 1,000 and 10,000 of a synthetic race conversation,
// and the time to build them, beside the baseline from the same run: the
// whole conversation in every request, as it used to be. Each turn of the
// race is a coaching prompt of about 300 characters and its reply of about
// 200 (every fifth turn a typed question and a longer answer instead).
// The byte table prints first; vitest's timings of building one request
// follow, one group per turn.
// Run: cd frontend && npm run bench
import { bench, describe } from "vitest";
import { turnRequestMessages } from "../src/assistant/turnRequest";
import type { ConversationMessage } from "../src/stores/conversationStore";

const turns = [10, 1000, 10000];
const systemPrompt = "You are Vector, the driver's race engineer. ".repeat(60);
const newMessage = "[COACHING EVENT:type=lap_completed] Lap 812: 2:18.412 (+0.204), P4, gap ahead 1.6s, fuel 21.3 L.";

function raceConversation(turnCount: number): ConversationMessage[] {
  const messages: ConversationMessage[] = [];
  for (let turn = 0; turn < turnCount; turn++) {
    const typed = turn % 5 === 4;
    const channel = typed ? "general" : "live_coaching";
    const prompt = typed
      ? "How are my tyres holding up and when should I pit?"
      : `[COACHING EVENT:type=lap_completed] Lap ${turn}: 2:18.${turn % 1000} (+0.3), sector 2 lost two tenths at Pouhon. `.padEnd(300, "·");
    const reply = `Lap ${turn}: you lifted early into Pouhon and coasted to the apex; carry the throttle to the kerb. `.repeat(typed ? 6 : 2).slice(0, typed ? 600 : 200);
    messages.push({ id: `q${turn}`, role: "user", channel, content: prompt, timestamp: turn });
    messages.push({ id: `a${turn}`, role: "assistant", channel, content: reply, timestamp: turn });
  }
  return messages;
}

// The old form: the system message, every message of the conversation, the new one.
function wholeConversation(history: readonly ConversationMessage[], text: string) {
  return [{ role: "system", content: systemPrompt }, ...history.map(({ role, content }) => ({ role, content })), { role: "user", content: text }];
}

const conversations = new Map(turns.map((turn) => [turn, raceConversation(turn - 1)]));
const bytes = (messages: unknown) => Buffer.byteLength(JSON.stringify({ messages, tools: null }));

const lines = turns.map((turn) => {
  const history = conversations.get(turn)!;
  const now = turnRequestMessages(systemPrompt, history, history.length, newMessage);
  const old = wholeConversation(history, newMessage);
  return `turn ${String(turn).padStart(5)}  now ${String(bytes(now)).padStart(9)} B (${String(now.length).padStart(5)} messages)  baseline ${String(bytes(old)).padStart(9)} B (${String(old.length).padStart(5)} messages)`;
});
process.stdout.write(`\nBytes of one chat request's messages (the system message is ${systemPrompt.length} characters)\n${lines.join("\n")}\n\n`);

for (const turn of turns)
  describe(`building the request of turn ${turn}`, () => {
    const history = conversations.get(turn)!;
    bench("now: the newest messages within the budget", () => {
      JSON.stringify(turnRequestMessages(systemPrompt, history, history.length, newMessage));
    });
    bench("baseline: the whole conversation", () => {
      JSON.stringify(wholeConversation(history, newMessage));
    });
  });
