// The General channel's timeline: its messages and the assistant's sessions
// together, by when each happened (a session by its start). The messages
// keep the order they were written in, whatever their times say (the clock
// may step back); each session goes before the first message written after
// it began.

import type { ConversationMessage } from "../stores/conversationStore";
import type { AssistantSession } from "../stores/sessionStore";

export type TimelineItem = { kind: "message"; message: ConversationMessage } | { kind: "session"; session: AssistantSession };

// Equal dates keep messages before sessions.
export function timelineOf(messages: readonly ConversationMessage[], sessions: readonly AssistantSession[]): TimelineItem[] {
  const byStart = [...sessions].sort((a, b) => a.startedAt - b.startedAt);
  const items: TimelineItem[] = [];
  let next = 0;
  for (const message of messages) {
    while (next < byStart.length && byStart[next].startedAt < message.timestamp) items.push({ kind: "session", session: byStart[next++] });
    items.push({ kind: "message", message });
  }
  for (; next < byStart.length; next++) items.push({ kind: "session", session: byStart[next] });
  return items;
}
