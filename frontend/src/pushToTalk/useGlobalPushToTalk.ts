// Push-to-talk on a system-wide shortcut: a press counts only once it has
// been held for the minimum time, so that a brush of the key neither starts
// nor ends anything.

import { useEffect, useRef } from "react";
import { useGlobalShortcut } from "./useGlobalShortcut";

export function useGlobalPushToTalk(
  shortcut: string,
  onPTTStart: () => void,
  onPTTEnd: () => void,
  enabled = true,
  minHoldTime = 50,
): void {
  const latest = useRef({ onPTTStart, onPTTEnd });
  latest.current = { onPTTStart, onPTTEnd };
  const hold = useRef({ held: false, pressedAt: 0, started: false, timer: null as ReturnType<typeof setTimeout> | null });

  useEffect(
    () => () => {
      if (hold.current.timer !== null) clearTimeout(hold.current.timer);
    },
    [],
  );

  useGlobalShortcut(
    shortcut,
    () => {
      const current = hold.current;
      if (current.held) return;
      current.held = true;
      current.started = false;
      current.pressedAt = performance.now();
      // A timer may fire a little before the clock agrees; it waits out the rest.
      const check = () => {
        current.timer = null;
        if (!current.held) return;
        const left = minHoldTime - (performance.now() - current.pressedAt);
        if (left > 0) {
          current.timer = setTimeout(check, left);
          return;
        }
        current.started = true;
        latest.current.onPTTStart();
      };
      current.timer = setTimeout(check, minHoldTime);
    },
    () => {
      const current = hold.current;
      if (!current.held) return;
      current.held = false;
      if (current.timer !== null) clearTimeout(current.timer);
      current.timer = null;
      // An end only ever follows a start.
      if (current.started) latest.current.onPTTEnd();
      current.started = false;
    },
    enabled,
  );
}
