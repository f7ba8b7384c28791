// Capturing the next key pressed anywhere in the window as the push-to-talk
// key. The listener exists only while capturing.

import { useEffect, useState } from "react";
import { capturedKeyName } from "./pushToTalkKeys";

export function useKeyCapture(store: (key: string) => void) {
  const [capturing, setCapturing] = useState(false);
  useEffect(() => {
    if (!capturing) return;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      store(capturedKeyName(event));
      setCapturing(false);
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [capturing, store]);
  return { capturing, capture: () => setCapturing(true) };
}
