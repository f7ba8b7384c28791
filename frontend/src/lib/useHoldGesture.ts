// Press-and-hold on a button, by mouse, pen or touch: the press takes the
// pointer capture so the release is seen wherever it happens. Pointer and
// touch events both arrive for one touch, and a release also ends the
// capture, so each hold is reported once: one start, then one end.

import { type PointerEvent, useRef } from "react";

export interface HoldGestureHandlers {
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onPointerUp(event: PointerEvent<HTMLElement>): void;
  onPointerCancel(): void;
  onLostPointerCapture(): void;
  onTouchStart(): void;
  onTouchEnd(): void;
}

export function useHoldGesture(onHoldStart: () => void, onHoldEnd: () => void): HoldGestureHandlers {
  const held = useRef(false);
  const latest = useRef({ onHoldStart, onHoldEnd });
  latest.current = { onHoldStart, onHoldEnd };

  const start = () => {
    if (held.current) return;
    held.current = true;
    latest.current.onHoldStart();
  };
  const end = () => {
    if (!held.current) return;
    held.current = false;
    latest.current.onHoldEnd();
  };

  return {
    onPointerDown(event) {
      event.currentTarget.setPointerCapture?.(event.pointerId);
      start();
    },
    onPointerUp(event) {
      if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
      end();
    },
    onPointerCancel: end,
    onLostPointerCapture: end,
    onTouchStart: start,
    onTouchEnd: end,
  };
}
