// Capturing the next key pressed anywhere in the window as the push-to-talk
// key. The listeners exist only while capturing. A combination begins with
// its modifiers, so a modifier is only taken on its own when it is released
// before any other key is pressed (as it was named when pressed, "Shift+
// ShiftLeft" for a bare Shift); otherwise Ctrl+Shift+R could never be caught.

import { useEffect, useState } from "react";
import { capturedKeyName, isModifierKey } from "./pushToTalkKeys";

export function useKeyCapture(store: (key: string) => void) {
  const [capturing, setCapturing] = useState(false);
  useEffect(() => {
    if (!capturing) return;
    let modifier: { code: string; name: string } | null = null;
    const take = (name: string) => {
      store(name);
      setCapturing(false);
    };
    const onDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (isModifierKey(event.key)) modifier = { code: event.code, name: capturedKeyName(event) };
      else take(capturedKeyName(event));
    };
    const onUp = (event: KeyboardEvent) => {
      event.preventDefault();
      if (modifier && event.code === modifier.code) take(modifier.name);
    };
    window.addEventListener("keydown", onDown, { capture: true });
    window.addEventListener("keyup", onUp, { capture: true });
    return () => {
      window.removeEventListener("keydown", onDown, { capture: true });
      window.removeEventListener("keyup", onUp, { capture: true });
    };
  }, [capturing, store]);
  return { capturing, capture: () => setCapturing(true) };
}
