// One conversation in the history list: title, whether it is current, the
// start of the first answer, and when it began and how long it is.

import { MessageSquare, Trash2 } from "lucide-react";
import { cx } from "../lib/classNames";
import { IconButton } from "../lib/IconButton";
import type { Conversation } from "../stores/conversationStore";

export const previewLength = 80;

// The first assistant message's text, cut by characters (not UTF-16 units).
export function answerPreview(conversation: Conversation): string {
  const answer = conversation.messages.find((message) => message.role === "assistant")?.content ?? "";
  return Array.from(answer).slice(0, previewLength).join("");
}

export interface ConversationListItemProps {
  conversation: Conversation;
  isCurrent: boolean;
  onSelect(): void;
  onDelete(): void;
}

export function ConversationListItem({ conversation, isCurrent, onSelect, onDelete }: ConversationListItemProps) {
  const preview = answerPreview(conversation);
  const count = conversation.messages.length;
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onSelect}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          onSelect();
        }
      }}
      className={cx(
        "group cursor-pointer rounded-lg border px-3 py-2 transition-colors",
        isCurrent ? "border-ai-primary/30 bg-ai-primary/10" : "border-transparent hover:border-racing-border hover:bg-white/[0.03]",
      )}
      data-conversation={conversation.id}
    >
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate text-sm font-medium text-gray-200">{conversation.title}</span>
        <IconButton
          icon={Trash2}
          label="Delete conversation"
          onClick={(event) => {
            event.stopPropagation();
            onDelete();
          }}
          onKeyDown={(event) => event.stopPropagation()}
          className="rounded p-1 text-gray-500 opacity-0 group-hover:opacity-100 hover:bg-red-500/10 hover:text-red-400 focus-visible:opacity-100"
        />
      </div>
      {isCurrent && <div className="text-[10px] font-medium text-ai-primary">Current conversation</div>}
      {preview && <p className="mt-0.5 line-clamp-2 text-xs text-gray-500">{preview}</p>}
      <div className="mt-1 flex items-center gap-2 text-[10px] text-gray-600">
        <span className="tabular-nums">
          {new Date(conversation.createdAt).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}
        </span>
        <span className="flex items-center gap-1">
          <MessageSquare className="h-3 w-3" />
          {count}
        </span>
      </div>
    </div>
  );
}
