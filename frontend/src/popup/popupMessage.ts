// The popup window's messages: what the main window sends, how long a card
// stays by the length of what it says, the three-card limit that keeps
// urgent cards longest, and the short preview of a compact card.

export type PopupPriority = "high" | "normal" | "low";

// The rich blocks a reply may carry, by the fields the popup reads.
export interface PopupRichBlock {
  id?: string;
  type: string;
  [field: string]: unknown;
}

export interface PopupRuntimeMeta {
  modelProvider?: string;
  modelId?: string;
  allowProactiveCoaching?: boolean;
  allowHighPriorityVoice?: boolean;
}

export interface PopupMessage {
  id: string;
  content: string;
  richContent?: PopupRichBlock[];
  priority?: PopupPriority;
  // 0 or absent: the card stays until closed.
  autoDismissMs?: number;
  dismissOnSpeechEnd?: boolean;
  characterName?: string;
  compactPreview?: boolean;
  runtimeMeta?: PopupRuntimeMeta;
}

export const popupEvents = {
  showMessage: "popup:show-message",
  dismissMessage: "popup:dismiss-message",
  clearAll: "popup:clear-all",
  setVisible: "popup:set-visible",
  setPosition: "popup:set-position",
  speechEnded: "popup:speech-ended",
} as const;

export const maxPopupMessages = 3;
export const defaultPopupDismissMs = 8_000;
const shortestMs = 4_000;
const longestMs = 35_000;
const charactersPerWord = 5;
const wordsPerSecond = 3.2;
const perBlockMs = 350;
const settleMs = 2_500;

const text = (value: unknown): string => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function blockCharacters(block: PopupRichBlock): number {
  switch (block.type) {
    case "text":
      return text(block.content).length;
    case "alert":
      return text(block.title).length + text(block.message).length;
    case "lapTime":
      return 24;
    case "driverCard":
      return text(block.name).length + text(block.team).length + 16;
    case "table":
      return (
        list(block.headers).map(text).join(" ").length +
        list(block.rows)
          .flatMap((row) => list(row).map(text))
          .join(" ").length
      );
    case "buttons":
      return list(block.buttons)
        .map((button) => text((button as { label?: unknown } | null)?.label))
        .join(" ").length;
    case "progress":
      return text(block.label).length + 12;
    case "code":
      return Math.min(text(block.code).length, 240);
    default:
      return 8;
  }
}

export function countPopupChars(content: string, blocks: readonly PopupRichBlock[] = []): number {
  return blocks.reduce((sum, block) => sum + blockCharacters(block), content.trim().length);
}

// Reading time at a calm pace plus a moment per block, never below the base
// (8 s when none is given), and between 4 and 35 s.
export function estimatePopupDuration(content: string, blocks: readonly PopupRichBlock[] = [], base = defaultPopupDismissMs): number {
  const words = Math.max(1, Math.round(countPopupChars(content, blocks) / charactersPerWord));
  const estimate = Math.round((words / wordsPerSecond) * 1000) + blocks.length * perBlockMs + settleMs;
  const floor = base > 0 ? base : defaultPopupDismissMs;
  return Math.min(longestMs, Math.max(shortestMs, floor, estimate));
}

// The new message goes last; over the limit, the oldest message that is not
// urgent makes room, and only when all are urgent does the oldest go.
export function addPopupMessage(messages: readonly PopupMessage[], message: PopupMessage): PopupMessage[] {
  const next = [...messages, message];
  if (next.length <= maxPopupMessages) return next;
  const dropped = next.findIndex((candidate) => candidate !== message && (candidate.priority ?? "normal") !== "high");
  if (dropped >= 0) next.splice(dropped, 1);
  return next.slice(-maxPopupMessages);
}

export const emptyPreviewText = "New race insight available.";

export function previewTextOf(message: Pick<PopupMessage, "content" | "richContent">): string {
  const content = message.content.trim();
  if (content) return content;
  const blocks = message.richContent ?? [];
  const textBlock = blocks.find((block) => block.type === "text");
  if (textBlock) return text(textBlock.content);
  const alert = blocks.find((block) => block.type === "alert");
  if (alert) return `${text(alert.title)} ${text(alert.message)}`.trim();
  return emptyPreviewText;
}
