// The history list: the search over titles and message texts, and the groups
// by the local calendar day a conversation was created.

import type { Conversation } from "../stores/conversationStore";

// A blank search (after trimming) lists everything; otherwise the text is
// sought as typed, spaces included, ignoring case.
export function searchConversations(conversations: readonly Conversation[], search: string): Conversation[] {
  if (search.trim() === "") return [...conversations];
  const needle = search.toLowerCase();
  return conversations.filter(
    (conversation) =>
      conversation.title.toLowerCase().includes(needle) ||
      conversation.messages.some((message) => (message.content ?? "").toLowerCase().includes(needle)),
  );
}

const monthNames = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// "Today", "Yesterday", else month and day without the year, so the same day
// of different years shares one label.
export function dayLabel(createdAt: number, now: Date): string {
  const day = new Date(createdAt);
  if (sameDay(day, now)) return "Today";
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(day, yesterday)) return "Yesterday";
  return `${monthNames[day.getMonth()]} ${day.getDate()}`;
}

export interface ConversationGroup {
  label: string;
  conversations: Conversation[];
}

// Groups in the order their first conversation is met; list order inside each.
export function groupByDay(conversations: readonly Conversation[], now: Date = new Date()): ConversationGroup[] {
  const groups = new Map<string, Conversation[]>();
  for (const conversation of conversations) {
    const label = dayLabel(conversation.createdAt, now);
    const group = groups.get(label);
    if (group) group.push(conversation);
    else groups.set(label, [conversation]);
  }
  return Array.from(groups, ([label, members]) => ({ label, conversations: members }));
}
