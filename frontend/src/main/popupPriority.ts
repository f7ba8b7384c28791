// How urgently a reply shows on the popup: a reply to a coaching prompt by the
// priority the coaching engine gave its event, any other reply by what it
// says. Blocks come from the model (or from local storage), so their fields
// are read defensively.

import type { PopupPriority } from "../popup/popupMessage";
import { numberOf, stringOf } from "../rich/fieldReaders";
import type { RichBlock } from "../rich/richBlocks";
import type { ConversationMessage } from "../stores/conversationStore";

// Tested in this order on the lower-case text: the first row wins.
const urgentWords = ["critical", "urgent", "incident", "yellow flag", "red flag", "pit now", "fuel critical", "damage", "penalty", "unsafe"];
const casualWords = ["optional", "maybe", "consider", "for reference", "insight", "trend"];

export interface CoachingMeta {
  coachingPriority?: string;
  coachingConfidence?: number;
  coachingReason?: string;
}

// The coaching fields of the conversation's last assistant message. While a
// reply is delivered that message is the turn's own placeholder, so a reply
// to a coaching prompt carries the engine's priority.
export function lastAssistantCoachingMeta(messages: readonly ConversationMessage[]): CoachingMeta | undefined {
  let at = messages.length - 1;
  while (at >= 0 && messages[at].role !== "assistant") at--;
  if (at < 0) return undefined;
  const last = messages[at];
  return { coachingPriority: last.coachingPriority, coachingConfidence: last.coachingConfidence, coachingReason: last.coachingReason };
}

// "critical" and "important" are urgent, "notable" ordinary, anything else
// ("routine") a tip; no priority, no answer.
export function coachingToPopupPriority(priority: string | undefined): PopupPriority | undefined {
  if (priority === undefined) return undefined;
  if (priority === "critical" || priority === "important") return "high";
  if (priority === "notable") return "normal";
  return "low";
}

function blockText(block: RichBlock): string | undefined {
  const fields = block as unknown as Record<string, unknown>;
  switch (block.type) {
    case "text":
      return stringOf(fields.content) ?? "";
    case "alert":
      return `${stringOf(fields.title) ?? ""} ${stringOf(fields.message) ?? ""}`.trim();
    case "lapTime": {
      const lap = numberOf(fields.lapNumber);
      const time = numberOf(fields.time);
      return `Lap ${lap ?? ""} ${time === undefined ? "" : `${time.toFixed(3)} seconds`}`.trim();
    }
    default:
      return undefined;
  }
}

// What the text-bearing blocks say, in block order.
export function richContentText(blocks: readonly RichBlock[] | undefined): string {
  return (blocks ?? [])
    .map(blockText)
    .filter((text): text is string => text !== undefined)
    .join(" ")
    .trim();
}

function isWarningAlert(block: RichBlock): boolean {
  const variant = (block as unknown as Record<string, unknown>).variant;
  return block.type === "alert" && (variant === "error" || variant === "warning");
}

export function classifyUrgency(text: string, blocks?: readonly RichBlock[]): PopupPriority {
  if (blocks?.some(isWarningAlert)) return "high";
  const said = `${text} ${richContentText(blocks)}`.toLowerCase();
  if (urgentWords.some((word) => said.includes(word))) return "high";
  if (casualWords.some((word) => said.includes(word))) return "low";
  return "normal";
}

// The popup priority of a reply being delivered into these messages.
export function replyPopupPriority(messages: readonly ConversationMessage[], text: string, blocks?: readonly RichBlock[]): PopupPriority {
  return coachingToPopupPriority(lastAssistantCoachingMeta(messages)?.coachingPriority) ?? classifyUrgency(text, blocks);
}
