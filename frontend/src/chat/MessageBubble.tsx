// One stored message: avatar, name, bubble and time. The driver's own
// messages sit on the right; everything else on the left.

import { TriangleAlert, User } from "lucide-react";
import { memo } from "react";
import { cx } from "../lib/classNames";
import { RichContent } from "../rich/RichContent";
import type { RichBlock, RichButton } from "../rich/richBlocks";
import { useCharacterStore } from "../stores/characterStore";
import type { ConversationMessage } from "../stores/conversationStore";
import { CharacterAvatar } from "./CharacterAvatar";
import { characterDisplayName } from "./characterAvatars";
import { CoachingBadge } from "./CoachingBadge";
import { coachingBadgeOf, LAP_RECAP_EVENTS } from "./coachingBadges";
import { MarkdownContent } from "./MarkdownContent";
import { MessageBoundary } from "./MessageBoundary";
import { messageTimeOf } from "./messageTime";
import { SystemNotice } from "./SystemNotice";
import { ToolStepsSummary } from "./ToolStepsSummary";

// The text the chat turn stores when a turn fails.
export const errorReplyPrefix = "Sorry, I encountered an error:";

export type BubbleKind = "lapRecap" | "compact" | "user" | "error" | "card";

export interface MessageBubbleProps {
  message: ConversationMessage;
  compactMode: boolean;
  onRichButtonClick?: (button: RichButton) => void;
}

// The bubble's style, first match.
export function bubbleKindOf(message: ConversationMessage, compactMode: boolean): BubbleKind {
  const isUser = message.role === "user";
  if (!isUser && compactMode && message.channel === "live_coaching" && LAP_RECAP_EVENTS.has(message.coachingEventType ?? ""))
    return "lapRecap";
  if (compactMode && !isUser) return "compact";
  if (isUser) return "user";
  if ((message.content ?? "").startsWith(errorReplyPrefix)) return "error";
  return "card";
}

const bubbleLooks: Record<BubbleKind, string> = {
  lapRecap: "border border-cyan-500/30 bg-cyan-500/10",
  compact: "border border-ai-primary/25 bg-ai-primary/10",
  user: "border border-white/10 bg-white/[0.06] rounded-tr-sm",
  error: "border border-red-500/30 bg-red-500/10 text-red-300",
  card: "border border-racing-border bg-racing-card rounded-tl-sm",
};

function Avatar({ message, isError }: { message: ConversationMessage; isError: boolean }) {
  const avatar = useCharacterStore((state) => state.characters.find((character) => character.id === message.characterId)?.avatar);
  if (message.role === "user")
    return (
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-white/10">
        <User className="h-4 w-4 text-gray-300" />
      </span>
    );
  if (isError)
    return (
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-red-500/20">
        <TriangleAlert className="h-4 w-4 text-red-400" />
      </span>
    );
  return (
    <CharacterAvatar
      characterId={message.role === "assistant" ? message.characterId : undefined}
      avatar={message.role === "assistant" ? avatar : undefined}
      className="h-9 w-9"
    />
  );
}

function richBlocksOf(message: ConversationMessage): RichBlock[] | undefined {
  // Stored blocks come back from local storage; the renderer reads their fields defensively.
  return Array.isArray(message.richContent) && message.richContent.length > 0 ? (message.richContent as RichBlock[]) : undefined;
}

function MessageBubbleView({ message, compactMode, onRichButtonClick }: MessageBubbleProps) {
  const isUser = message.role === "user";
  const isError = !isUser && (message.content ?? "").startsWith(errorReplyPrefix);
  const kind = bubbleKindOf(message, compactMode);
  const badge = coachingBadgeOf(message.coachingEventType);
  const steps = !isUser && Array.isArray(message.toolSteps) && message.toolSteps.length > 0 ? message.toolSteps : undefined;
  const blocks = richBlocksOf(message);
  const content = message.content ?? "";
  const hasText = isError || blocks !== undefined || content.trim() !== "";

  let body;
  if (isError) body = <p className="text-sm whitespace-pre-wrap">{content.replace(`${errorReplyPrefix} `, "")}</p>;
  else if (blocks) body = <RichContent blocks={blocks} compact={compactMode} onButtonClick={onRichButtonClick} />;
  else if (content.trim() !== "")
    body = <MarkdownContent content={content} className={compactMode && !isUser ? "text-[15px] leading-relaxed font-medium text-gray-100" : undefined} />;
  else if (!steps) body = <p className="text-sm text-gray-500 italic">No response</p>;

  return (
    <div className={cx("flex items-start gap-3", isUser && "flex-row-reverse")} data-message={message.id} data-bubble={kind}>
      <Avatar message={message} isError={isError} />
      <div className={cx("flex max-w-[75%] min-w-0 flex-col gap-1", isUser ? "items-end" : "items-start")}>
        {!isUser && <span className="text-[11px] text-gray-500" data-author>{message.characterName || characterDisplayName(message.characterId)}</span>}
        <div className={cx("max-w-full min-w-0 rounded-2xl", compactMode ? "px-3 py-2" : "px-4 py-3", bubbleLooks[kind])}>
          {kind === "lapRecap" && (
            <div className="mb-1.5 flex items-center gap-2">
              <span className="text-[10px] font-semibold tracking-wider text-cyan-300 uppercase">Lap Recap</span>
              {badge && <CoachingBadge badge={badge} />}
            </div>
          )}
          {kind === "compact" && badge && (
            <div className="mb-1.5">
              <CoachingBadge badge={badge} />
            </div>
          )}
          {steps && <ToolStepsSummary steps={steps} hasText={hasText} />}
          {body}
        </div>
        <span className="px-1 text-[10px] text-gray-600 tabular-nums">{messageTimeOf(message.timestamp)}</span>
      </div>
    </div>
  );
}

// A notice of the program's own (role "system") is drawn as a notice.
function MessageOrNotice(props: MessageBubbleProps) {
  return (
    <MessageBoundary message={props.message}>
      {props.message.role === "system" ? <SystemNotice message={props.message} /> : <MessageBubbleView {...props} />}
    </MessageBoundary>
  );
}

// Stored messages keep their identity while the conversation grows, so a
// streamed piece of text does not parse every earlier bubble's markdown again.
export const MessageBubble = memo(MessageOrNotice);
