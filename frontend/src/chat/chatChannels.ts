// Which messages each chat channel counts and shows. General holds everything
// not on the live channel (a message without a channel is General's); Live
// Coaching shows only the assistant's callouts, though it counts the coaching
// prompts stored there too.

import type { ConversationMessage, MessageChannel } from "../stores/conversationStore";

export type ChatChannel = MessageChannel;

export interface ChannelCounts {
  general: number;
  live: number;
}

const isLive = (message: ConversationMessage) => message.channel === "live_coaching";

export function channelCounts(messages: readonly ConversationMessage[]): ChannelCounts {
  let general = 0;
  let live = 0;
  for (const message of messages) {
    if (message.role === "system") continue;
    if (isLive(message)) live++;
    else general++;
  }
  return { general, live };
}

export function belongsToChannel(message: ConversationMessage, channel: ChatChannel): boolean {
  return channel === "live_coaching" ? isLive(message) && message.role === "assistant" : !isLive(message);
}

// The channel's messages in the order they were written. Their times come
// from the clock, which may stand still or step back between a question and
// its reply; the stored order is the one that cannot be wrong.
export function channelItems(messages: readonly ConversationMessage[], channel: ChatChannel): ConversationMessage[] {
  return messages.filter((message) => belongsToChannel(message, channel));
}

export function isTurnThinking(items: readonly ConversationMessage[]): boolean {
  return items.some((message) => message.role === "assistant" && message.isThinking === true);
}

// Every message is drawn (the program's own notices as notices), a thinking
// placeholder only once the turn writes into it.
export function isShownAsBubble(message: ConversationMessage): boolean {
  return !(message.isThinking === true && !message.content);
}
