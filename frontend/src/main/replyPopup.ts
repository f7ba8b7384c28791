// What the chat screen sends to the popup: a reply, with the priority and
// the options the driver's settings and character give it, and the notice of
// a failed turn. A missing local model server is told on the popup whether or
// not the driver is in the simulator, since no reply will come until it runs.

import type { ShowMessageOptions } from "../popup/usePopupWindow";
import type { PopupRichBlock } from "../popup/popupMessage";
import type { RichBlock } from "../rich/richBlocks";
import type { Character } from "../stores/characters";
import type { ConversationMessage } from "../stores/conversationStore";
import { type AppSettings, popupOf, raceAssistantOf } from "../stores/settingsStore";
import { replyPopupPriority } from "./popupPriority";

export const defaultPopupHideMs = 8000;
export const failurePopupMs = 10000;
export const defaultEngineerName = "Vector";
export const localModelServerMissing = "Ollama is not running. Please start Ollama or switch to Cloud provider in Settings.";

// The local model server's address as its URL writes it, or its name.
const localModelServerMarks = ["localhost:11434", "ollama"];

export interface PopupNotice {
  content: string;
  options: ShowMessageOptions;
}

export interface ReplyContext {
  // The current conversation's messages, the reply's placeholder among them.
  messages: readonly ConversationMessage[];
  settings: AppSettings;
  character: Character | undefined;
  hasActiveSession: boolean;
}

export function popupHideMs(settings: AppSettings): number {
  return settings.popup?.autoHideDuration ?? defaultPopupHideMs;
}

export function replyPopupNotice(text: string, blocks: RichBlock[] | undefined, context: ReplyContext): PopupNotice {
  const { settings, character } = context;
  const options: ShowMessageOptions = {
    richContent: blocks as PopupRichBlock[] | undefined,
    priority: replyPopupPriority(context.messages, text, blocks),
    autoDismissMs: popupHideMs(settings),
    characterName: character?.name ?? defaultEngineerName,
    compactPreview: context.hasActiveSession && raceAssistantOf(settings).popupMode === "compact",
  };
  if (popupOf(settings).showRuntimeMetaFooter) {
    options.runtimeMeta = {
      modelProvider: character?.model?.provider,
      modelId: character?.model?.modelId,
      allowProactiveCoaching: character?.policy?.allowProactiveCoaching,
      allowHighPriorityVoice: character?.policy?.allowHighPriorityVoice,
    };
  }
  return { content: text, options };
}

// The popup notice of a failed turn, when there is one to show.
export function turnFailureNotice(message: string, popupAllowed: boolean): PopupNotice | null {
  const options: ShowMessageOptions = { priority: "high", autoDismissMs: failurePopupMs };
  if (localModelServerMarks.some((mark) => message.includes(mark))) return { content: localModelServerMissing, options };
  return popupAllowed ? { content: `Error: ${message}`, options } : null;
}
