// A notice of the program's own in the chat, such as a voice failure: a
// line across the conversation rather than a bubble, since nobody said it.

import type { ConversationMessage } from "../stores/conversationStore";
import { messageTimeOf } from "./messageTime";

export function SystemNotice({ message }: { message: ConversationMessage }) {
  return (
    <div className="flex justify-center" data-notice={message.id} role="status">
      <div className="flex max-w-[85%] items-baseline gap-2 rounded-lg border border-amber-500/30 bg-amber-500/10 px-3 py-1.5 text-xs text-amber-200">
        <span className="whitespace-pre-wrap" data-notice-text>
          {message.content}
        </span>
        <span className="shrink-0 text-[10px] text-amber-200/50 tabular-nums">{messageTimeOf(message.timestamp)}</span>
      </div>
    </div>
  );
}
