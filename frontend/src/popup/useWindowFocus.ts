// Whether the main window has the focus (the simulator has it while the
// driver drives) and whether its page is visible, with callbacks on change.

import { useEffect, useRef, useState } from "react";
import { log } from "../lib/logger";
import { getCurrentWindow } from "../platform/window";

export interface WindowFocusOptions {
  onFocus?(): void;
  onBlur?(): void;
  onChange?(focused: boolean): void;
}

export interface WindowFocus {
  isFocused: boolean;
  isVisible: boolean;
  // The framework's answer, or the document's when the framework cannot say.
  checkFocus(): Promise<boolean>;
}

export async function checkWindowFocus(): Promise<boolean> {
  try {
    return await getCurrentWindow().isFocused();
  } catch {
    return document.hasFocus();
  }
}

export function useWindowFocus(options: WindowFocusOptions = {}): WindowFocus {
  const latest = useRef(options);
  latest.current = options;
  const [isFocused, setIsFocused] = useState(true);
  const [isVisible, setIsVisible] = useState(() => typeof document === "undefined" || !document.hidden);
  const focused = useRef(true);

  useEffect(() => {
    let active = true;
    const changed = (now: boolean) => {
      focused.current = now;
      setIsFocused(now);
      if (now) latest.current.onFocus?.();
      else latest.current.onBlur?.();
      latest.current.onChange?.(now);
    };
    checkWindowFocus().then((now) => {
      if (!active) return;
      focused.current = now;
      setIsFocused(now);
    });

    let unsubscribe: () => void;
    try {
      unsubscribe = getCurrentWindow().onFocusChanged(changed);
    } catch (error) {
      log.app.warn("Window focus events unavailable, using the document's", { error: String(error) });
      const onFocus = () => changed(true);
      const onBlur = () => changed(false);
      window.addEventListener("focus", onFocus);
      window.addEventListener("blur", onBlur);
      unsubscribe = () => {
        window.removeEventListener("focus", onFocus);
        window.removeEventListener("blur", onBlur);
      };
    }

    const visibility = () => {
      setIsVisible(!document.hidden);
      if (document.hidden && focused.current) changed(false);
    };
    document.addEventListener("visibilitychange", visibility);
    return () => {
      active = false;
      unsubscribe();
      document.removeEventListener("visibilitychange", visibility);
    };
  }, []);

  return { isFocused, isVisible, checkFocus: checkWindowFocus };
}
