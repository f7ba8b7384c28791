// The main window's side of the popup: it builds each message (with how long
// it stays), shows the popup window without taking the focus from the
// simulator, and sends the message and the popup's other orders as events.

import { useRef } from "react";
import { emit } from "../platform/native";
import { type AppWindow, getWindowByLabel } from "../platform/window";
import {
  defaultPopupDismissMs,
  estimatePopupDuration,
  popupEvents,
  type PopupMessage,
  type PopupPriority,
  type PopupRichBlock,
  type PopupRuntimeMeta,
} from "./popupMessage";

export const popupWindowLabel = "popup";

export interface ShowMessageOptions {
  richContent?: PopupRichBlock[];
  priority?: PopupPriority;
  // Used as given (0: the card stays); otherwise estimated from the length.
  autoDismissMs?: number;
  dismissOnSpeechEnd?: boolean;
  characterName?: string;
  compactPreview?: boolean;
  runtimeMeta?: PopupRuntimeMeta;
}

export interface PopupWindowControls {
  // Resolves to the message's id, also when sending failed.
  showMessage(content: string, options?: ShowMessageOptions): Promise<string>;
  dismissMessage(id: string): Promise<void>;
  clearAll(): Promise<void>;
  setVisible(visible: boolean): Promise<void>;
  setPosition(x: number, y: number): Promise<void>;
}

export function buildPopupMessage(id: string, content: string, options: ShowMessageOptions, defaultAutoDismiss: number): PopupMessage {
  return {
    id,
    content,
    richContent: options.richContent,
    priority: options.priority ?? "normal",
    autoDismissMs: options.autoDismissMs !== undefined ? options.autoDismissMs : estimatePopupDuration(content, options.richContent, defaultAutoDismiss),
    dismissOnSpeechEnd: options.dismissOnSpeechEnd ?? true,
    characterName: options.characterName,
    compactPreview: options.compactPreview ?? false,
    runtimeMeta: options.runtimeMeta,
  };
}

export function usePopupWindow({ defaultAutoDismiss = defaultPopupDismissMs }: { defaultAutoDismiss?: number } = {}): PopupWindowControls {
  const handle = useRef<AppWindow | null>(null);
  const counter = useRef(0);

  // Looked up once and kept; looked up again after a failure.
  const popupWindow = async (): Promise<AppWindow | null> => {
    if (handle.current) return handle.current;
    try {
      handle.current = await getWindowByLabel(popupWindowLabel);
      if (!handle.current) console.error("[usePopupWindow] Failed to get popup window:", `no window ${popupWindowLabel}`);
    } catch (error) {
      console.error("[usePopupWindow] Failed to get popup window:", error);
    }
    return handle.current;
  };

  const attempt = async (failure: string, work: () => Promise<void>) => {
    try {
      await work();
    } catch (error) {
      console.error(failure, error);
    }
  };

  return {
    async showMessage(content, options = {}) {
      const id = `popup-msg-${Date.now()}-${counter.current++}`;
      await attempt("[usePopupWindow] Failed to send message:", async () => {
        const message = buildPopupMessage(id, content, options, defaultAutoDismiss);
        await (await popupWindow())?.show();
        await emit(popupEvents.showMessage, message);
        console.log("[usePopupWindow] Sent message to popup:", id);
      });
      return id;
    },
    dismissMessage: (id) => attempt("[usePopupWindow] Failed to dismiss message:", () => emit(popupEvents.dismissMessage, id)),
    clearAll: () => attempt("[usePopupWindow] Failed to clear all:", () => emit(popupEvents.clearAll)),
    setVisible: (visible) =>
      attempt("[usePopupWindow] Failed to set visibility:", async () => {
        const popup = await popupWindow();
        await (visible ? popup?.show() : popup?.hide());
        await emit(popupEvents.setVisible, visible);
      }),
    setPosition: (x, y) => attempt("[usePopupWindow] Failed to set position:", () => emit(popupEvents.setPosition, { x, y })),
  };
}
