// A system-wide shortcut held by a hook: registered while the hook lives
// (and the shortcut is set), its presses and releases handed to the hook's
// current callbacks. Registrations of this page run one after another, so
// an earlier one still under way cannot overtake a later one.

import { useEffect, useRef } from "react";
import { isRegistered, register, unregister } from "../platform/globalShortcut";

let queue: Promise<void> = Promise.resolve();

function queued(work: () => Promise<void>): void {
  queue = queue.then(work, work);
}

export function useGlobalShortcut(shortcut: string, onKeyDown: () => void, onKeyUp: () => void, enabled = true): void {
  const latest = useRef({ onKeyDown, onKeyUp });
  latest.current = { onKeyDown, onKeyUp };

  useEffect(() => {
    if (!enabled || !shortcut) return;
    let registered = false;
    let pressed = false;
    queued(async () => {
      try {
        if (await isRegistered(shortcut)) {
          console.log(`[GlobalShortcut] ${shortcut} already registered, unregistering first`);
          await unregister(shortcut);
        }
        await register(shortcut, (event) => {
          if (event.state === "Pressed" && !pressed) {
            pressed = true;
            latest.current.onKeyDown();
          } else if (event.state === "Released" && pressed) {
            pressed = false;
            latest.current.onKeyUp();
          }
        });
        registered = true;
        console.log(`[GlobalShortcut] Registered: ${shortcut}`);
      } catch (error) {
        console.error(`[GlobalShortcut] Failed to register ${shortcut}:`, error);
      }
    });
    return () => {
      queued(async () => {
        if (!registered) return;
        try {
          await unregister(shortcut);
          console.log(`[GlobalShortcut] Unregistered: ${shortcut}`);
        } catch (error) {
          console.error("[GlobalShortcut] Failed to unregister:", error);
        }
      });
      if (pressed) {
        pressed = false;
        latest.current.onKeyUp();
      }
    };
  }, [shortcut, enabled]);
}
