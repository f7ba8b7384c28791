// The popup window's page: the cards the main window sends, over the
// simulator. It listens to the "popup:" events from its start to its end,
// shows its window when a card comes and hides it when the last one leaves
// (closed, timed out, or dropped at the end of the spoken reply). Dragging
// a card's header moves the window.

import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { listen } from "../platform/native";
import { getCurrentWindow } from "../platform/window";
import { PopupCard } from "./PopupCard";
import { popupEvents, type PopupMessage } from "./popupMessage";
import { applyPopupEvent, initialPopupState, type PopupEvent, type PopupPosition, type WindowAction } from "./popupState";

function windowAction(action: WindowAction): void {
  const popup = getCurrentWindow();
  const done = action.kind === "show" ? popup.show() : action.kind === "hide" ? popup.hide() : popup.setPosition(action.to);
  done.catch((error) => console.error(`[PopupWindow] Failed to ${action.kind} the window:`, error));
}

function isPosition(value: unknown): value is PopupPosition {
  const position = value as PopupPosition | null;
  return typeof position?.x === "number" && typeof position.y === "number";
}

export function PopupWindow() {
  const [state, setState] = useState(initialPopupState);
  const current = useRef(state);

  const apply = (event: PopupEvent) => {
    const step = applyPopupEvent(current.current, event);
    current.current = step.state;
    setState(step.state);
    if (step.window) windowAction(step.window);
    // Not cancelled when the card leaves earlier: it then finds nothing.
    const dismissAfter = step.dismissAfter;
    if (dismissAfter) setTimeout(() => apply({ kind: "dismiss-message", id: dismissAfter.id }), dismissAfter.ms);
  };
  const applyRef = useRef(apply);
  applyRef.current = apply;

  useEffect(() => {
    const on = (event: PopupEvent) => applyRef.current(event);
    const unlisten = [
      listen<PopupMessage>(popupEvents.showMessage, (event) => {
        console.log("[PopupWindow] Received message:", event.payload);
        if (event.payload && typeof event.payload.id === "string") on({ kind: "show-message", message: event.payload });
      }),
      listen<string>(popupEvents.dismissMessage, (event) => on({ kind: "dismiss-message", id: String(event.payload) })),
      listen(popupEvents.clearAll, () => on({ kind: "clear-all" })),
      listen<boolean>(popupEvents.setVisible, (event) => on({ kind: "set-visible", visible: event.payload === true })),
      listen<PopupPosition>(popupEvents.setPosition, (event) => {
        if (isPosition(event.payload)) on({ kind: "set-position", position: event.payload });
      }),
      listen(popupEvents.speechEnded, () => {
        console.log("[PopupWindow] Speech ended, dismissing pending messages");
        on({ kind: "speech-ended" });
      }),
    ];
    return () => unlisten.forEach((stop) => stop());
  }, []);

  const drag = useWindowDrag();
  const shown = state.visible && state.messages.length > 0;
  return (
    <div className="h-full w-full p-3" onMouseMove={drag.move} onMouseUp={drag.end} onMouseLeave={drag.end}>
      {shown && (
        <div className="flex max-w-[300px] flex-col gap-2" data-popup-cards>
          {state.messages.map((message) => (
            <PopupCard
              key={message.id}
              message={message}
              expanded={state.expanded.has(message.id)}
              onDismiss={() => apply({ kind: "dismiss-message", id: message.id })}
              onToggleExpanded={() => apply({ kind: "toggle-expanded", id: message.id })}
              onDragStart={drag.start}
            />
          ))}
        </div>
      )}
    </div>
  );
}

// The window follows the mouse: its outer position plus how far the mouse
// has moved from where the press was in the page (the page moves with the
// window, so that point stays under the mouse).
function useWindowDrag() {
  const grip = useRef<{ x: number; y: number } | null>(null);
  return {
    start(event: ReactMouseEvent) {
      grip.current = { x: event.clientX, y: event.clientY };
    },
    move(event: ReactMouseEvent) {
      const from = grip.current;
      if (!from) return;
      const dx = event.clientX - from.x;
      const dy = event.clientY - from.y;
      const popup = getCurrentWindow();
      popup
        .outerPosition()
        .then((outer) => popup.setPosition({ x: outer.x + dx, y: outer.y + dy }))
        .catch((error) => console.error("[PopupWindow] Failed to move the window:", error));
    },
    end() {
      grip.current = null;
    },
  };
}
