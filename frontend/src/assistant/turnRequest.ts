// The messages a chat turn sends: the system message, the newest messages of
// the conversation that fit the history budget, then the driver's (or the
// coaching engine's) new message. The conversation lasts until New Chat and
// gains a coaching turn per race event, so sending it whole would make every
// request, and a race's cost, grow without end.
//
// The budget is for the smallest context the program meets: a local model
// server with its default 4,096 tokens. Of those the reply may take 1,024
// (the settings' default maximum) and the short system prompt about 700,
// which leaves some 2,300 tokens. At a cautious three characters a token
// (lap times, numbers and markup cut finer than prose) 6,000 characters of
// history are about 2,000 tokens, and the new message has the rest. The
// maker's server, whose model reads far more, gets the same window: its
// tools and longer instructions have room there.
//
// A message goes whole or not at all, and the ones sent are the newest, in
// their order, so a conversation within the budget is sent as it is.
// Messages keep only their role and text: tool calls and their results stay
// inside the turn that made them, so none is sent without the other.

import type { ConversationMessage, MessageRole } from "../stores/conversationStore";

export interface RequestMessage {
  role: MessageRole;
  content: string;
}

export const historyBudgetCharacters = 6000;

// A message's framing in the request (its role and separators): about four tokens.
const framingCharacters = 16;

function characterCost(message: ConversationMessage): number {
  return message.content.length + framingCharacters;
}

// The newest messages before `end` whose cost together stays within the
// budget. Only the messages sent are visited, however long the conversation.
export function recentHistory(history: readonly ConversationMessage[], end = history.length, budget = historyBudgetCharacters): RequestMessage[] {
  let first = end;
  let spent = 0;
  while (first > 0) {
    const cost = characterCost(history[first - 1]);
    if (spent + cost > budget) break;
    spent += cost;
    first -= 1;
  }
  const messages: RequestMessage[] = [];
  for (let index = first; index < end; index++) messages.push({ role: history[index].role, content: history[index].content });
  return messages;
}

// The history is the conversation's messages before `end` (where the new message is stored).
export function turnRequestMessages(systemPrompt: string, history: readonly ConversationMessage[], end: number, text: string): RequestMessage[] {
  return [{ role: "system", content: systemPrompt }, ...recentHistory(history, end), { role: "user", content: text }];
}
