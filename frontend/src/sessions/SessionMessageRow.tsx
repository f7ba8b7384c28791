// One message of a session's conversation: the driver's on the right, the
// engineer's on the left with its avatar and name.

import { User } from "lucide-react";
import { CharacterAvatar } from "../chat/CharacterAvatar";
import { characterDisplayName } from "../chat/characterAvatars";
import { MarkdownContent } from "../chat/MarkdownContent";
import { cx } from "../lib/classNames";
import { RichContent } from "../rich/RichContent";
import type { RichBlock } from "../rich/richBlocks";
import { useRichButtonAction } from "../rich/useRichButtonAction";
import type { ConversationMessage } from "../stores/conversationStore";
import { characterNameColor } from "./sessionLooks";

function timeOf(timestamp: number): string {
  return new Date(timestamp).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

export function SessionMessageRow({ message }: { message: ConversationMessage }) {
  const onRichButtonClick = useRichButtonAction();
  const isUser = message.role === "user";
  const blocks = (message.richContent ?? []) as RichBlock[];
  return (
    <div className={cx("flex items-start gap-2", isUser && "flex-row-reverse")} data-session-message={message.role}>
      {isUser ? (
        <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-racing-accent/20">
          <User className="h-3.5 w-3.5 text-blue-300" aria-hidden="true" />
        </span>
      ) : (
        <CharacterAvatar characterId={message.characterId} className="h-7 w-7" iconClassName="text-sm" />
      )}
      <div className={cx("flex max-w-sm min-w-0 flex-col gap-0.5 lg:max-w-md", isUser && "items-end")}>
        {!isUser && (
          <span className={cx("text-[10px] font-semibold tracking-wider uppercase", characterNameColor(message.characterId))}>
            {message.characterName || characterDisplayName(message.characterId)}
          </span>
        )}
        <div className={cx("rounded-2xl border px-3 py-2", isUser ? "border-white/10 bg-white/[0.06]" : "border-racing-border bg-racing-card")}>
          {blocks.length > 0 ? <RichContent blocks={blocks} compact onButtonClick={onRichButtonClick} /> : <MarkdownContent content={message.content} />}
        </div>
        <span className="font-mono text-[10px] text-gray-500 tabular-nums">{timeOf(message.timestamp)}</span>
      </div>
    </div>
  );
}
