// The General channel's timeline: its messages and the assistant's sessions
// together, by when each happened (a session by its start).

import type { ConversationMessage } from "../stores/conversationStore";
import type { AssistantSession } from "../stores/sessionStore";

export type TimelineItem = { kind: "message"; message: ConversationMessage } | { kind: "session"; session: AssistantSession };

const dateOf = (item: TimelineItem) => (item.kind === "message" ? item.message.timestamp : item.session.startedAt);

// Equal dates keep messages in their order, before sessions.
export function timelineOf(messages: readonly ConversationMessage[], sessions: readonly AssistantSession[]): TimelineItem[] {
  const items: TimelineItem[] = [
    ...messages.map((message) => ({ kind: "message" as const, message })),
    ...sessions.map((session) => ({ kind: "session" as const, session })),
  ];
  return items.sort((a, b) => dateOf(a) - dateOf(b));
}
