// What the popup page holds, and how each event from the main window changes
// it. Every change is one step: the new state and what the window must do
// (show, hide, move), so that the page applies an event as one update.

import { addPopupMessage, type PopupMessage } from "./popupMessage";

export interface PopupPosition {
  x: number;
  y: number;
}

export interface PopupState {
  messages: PopupMessage[];
  visible: boolean;
  position: PopupPosition;
  expanded: ReadonlySet<string>;
}

export type WindowAction = { kind: "show" } | { kind: "hide" } | { kind: "move"; to: PopupPosition };

export interface PopupStep {
  state: PopupState;
  window: WindowAction | null;
  // A message to dismiss after this many milliseconds.
  dismissAfter?: { id: string; ms: number };
}

export type PopupEvent =
  | { kind: "show-message"; message: PopupMessage }
  | { kind: "dismiss-message"; id: string }
  | { kind: "clear-all" }
  | { kind: "set-visible"; visible: boolean }
  | { kind: "set-position"; position: PopupPosition }
  | { kind: "speech-ended" }
  | { kind: "toggle-expanded"; id: string };

export const initialPopupState: PopupState = { messages: [], visible: false, position: { x: 50, y: 50 }, expanded: new Set() };

const hidden = (state: PopupState): PopupStep => ({ state: { ...state, visible: false }, window: { kind: "hide" } });

function without(ids: ReadonlySet<string>, id: string): ReadonlySet<string> {
  if (!ids.has(id)) return ids;
  const next = new Set(ids);
  next.delete(id);
  return next;
}

export function applyPopupEvent(state: PopupState, event: PopupEvent): PopupStep {
  switch (event.kind) {
    case "show-message": {
      const messages = addPopupMessage(state.messages, event.message);
      const ms = event.message.autoDismissMs ?? 0;
      return {
        state: { ...state, messages, visible: true },
        window: { kind: "show" },
        dismissAfter: ms > 0 ? { id: event.message.id, ms } : undefined,
      };
    }
    case "dismiss-message": {
      const messages = state.messages.filter((message) => message.id !== event.id);
      const next = { ...state, messages, expanded: without(state.expanded, event.id) };
      if (messages.length === 0) return hidden(next);
      return { state: next, window: null };
    }
    case "clear-all":
      return hidden({ ...state, messages: [] });
    case "set-visible":
      return { state: { ...state, visible: event.visible }, window: { kind: event.visible ? "show" : "hide" } };
    case "set-position":
      return { state: { ...state, position: event.position }, window: { kind: "move", to: event.position } };
    case "speech-ended": {
      const messages = state.messages.filter((message) => message.dismissOnSpeechEnd === false);
      if (messages.length === 0) return hidden({ ...state, messages });
      return { state: { ...state, messages }, window: null };
    }
    case "toggle-expanded": {
      const expanded = new Set(state.expanded);
      if (!expanded.delete(event.id)) expanded.add(event.id);
      return { state: { ...state, expanded }, window: null };
    }
  }
}
