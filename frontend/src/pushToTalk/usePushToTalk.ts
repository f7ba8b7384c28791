// Push-to-talk in the main window, from three sources: the configured key
// while the window has the focus, the configured controller button (the web
// view's gamepad list and the native button events), and the same key as a
// system-wide shortcut while another program, the simulator, has the focus.
// Each source press gives one onPushToTalk and its release one
// onPushToTalkRelease; a shortcut press is not reported while a window key
// or button hold is active. The window also answers Escape and Ctrl/Cmd+N.

import { useEffect, useRef } from "react";
import { onGamepadButton } from "../platform/gamepadButtons";
import { useSettingsStore } from "../stores/settingsStore";
import { ControllerButtonHold, type HoldChange } from "./controllerButtonHold";
import { isGlobalShortcutAllowed, matchesShortcutDown, matchesShortcutUp, normalizeAccelerator } from "./shortcuts";
import { useGlobalPushToTalk } from "./useGlobalPushToTalk";

export const globalMinHoldMs = 100;

export interface PushToTalkOptions {
  onPushToTalk?(): void;
  onPushToTalkRelease?(): void;
  onEscape?(): void;
  onNewConversation?(): void;
  enableGlobalShortcuts?: boolean;
}

export function usePushToTalk(options: PushToTalkOptions = {}): void {
  const latest = useRef(options);
  latest.current = options;
  const key = useSettingsStore((store) => store.settings.pushToTalkKey ?? null);
  const button = useSettingsStore((store) => store.settings.pushToTalkGamepadButton ?? null);
  const keyHeld = useRef(false);
  const controller = useRef(new ControllerButtonHold());

  const press = () => latest.current.onPushToTalk?.();
  const release = () => latest.current.onPushToTalkRelease?.();
  const apply = (change: HoldChange) => {
    if (change === "press") press();
    else if (change === "release") release();
  };

  // Window keys, whatever element has the focus.
  useEffect(() => {
    const down = (event: KeyboardEvent) => {
      if (key && !event.repeat && matchesShortcutDown(event, key)) {
        event.preventDefault();
        if (!keyHeld.current) {
          keyHeld.current = true;
          press();
        }
      } else if (event.code === "Escape") {
        event.preventDefault();
        latest.current.onEscape?.();
      } else if (event.code === "KeyN" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        latest.current.onNewConversation?.();
      }
    };
    const up = (event: KeyboardEvent) => {
      if (key && keyHeld.current && matchesShortcutUp(event, key)) {
        event.preventDefault();
        keyHeld.current = false;
        release();
      }
    };
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
    };
  }, [key]);

  // The focus rule: a window that no longer sees key-ups and gamepad frames
  // lets go of what it holds.
  useEffect(() => {
    const left = () => {
      if (keyHeld.current) {
        keyHeld.current = false;
        release();
      }
      apply(controller.current.windowLeft());
    };
    const visibility = () => {
      if (document.hidden) left();
    };
    window.addEventListener("blur", left);
    document.addEventListener("visibilitychange", visibility);
    return () => {
      window.removeEventListener("blur", left);
      document.removeEventListener("visibilitychange", visibility);
    };
  }, []);

  // The controller button: polled once per frame, and heard from the native side.
  const gamepadIndex = button?.gamepadIndex;
  const buttonIndex = button?.buttonIndex;
  useEffect(() => {
    if (gamepadIndex === undefined || buttonIndex === undefined) return;
    const hold = controller.current;
    const unlisten = onGamepadButton((event) => {
      if (event.gamepadIndex === gamepadIndex && event.buttonIndex === buttonIndex) apply(hold.native(event.pressed));
    });
    let frame: number | null = null;
    if (typeof navigator !== "undefined" && typeof navigator.getGamepads === "function") {
      const poll = () => {
        const pad = navigator.getGamepads()[gamepadIndex];
        const state = !pad || !pad.connected ? (hold.held ? "disconnected" : "missing") : (pad.buttons[buttonIndex] ?? "missing");
        apply(hold.frame(performance.now(), state));
        frame = requestAnimationFrame(poll);
      };
      frame = requestAnimationFrame(poll);
    }
    return () => {
      unlisten();
      if (frame !== null) cancelAnimationFrame(frame);
      apply(hold.reset());
    };
  }, [gamepadIndex, buttonIndex]);

  const accelerator = normalizeAccelerator(key);
  const globalEnabled = (options.enableGlobalShortcuts ?? true) && accelerator !== "" && isGlobalShortcutAllowed(key);
  useGlobalPushToTalk(
    accelerator,
    () => {
      if (!keyHeld.current && !controller.current.held) press();
    },
    release,
    globalEnabled,
    globalMinHoldMs,
  );
}
