// Binding a wheel or gamepad button: every animation frame, the first held
// button of the connected pads. No time limit; it ends with the panel.

import { useEffect, useState } from "react";
import type { GamepadButton } from "../stores/settingsStore";
import { firstHeldButton } from "./gamepadButtons";

export function useGamepadCapture(store: (button: GamepadButton) => void) {
  const [capturing, setCapturing] = useState(false);
  useEffect(() => {
    if (!capturing) return;
    if (typeof navigator.getGamepads !== "function") {
      setCapturing(false);
      return;
    }
    let frame = 0;
    const scan = () => {
      const held = firstHeldButton(Array.from(navigator.getGamepads()));
      if (held) {
        store(held);
        setCapturing(false);
        return;
      }
      frame = requestAnimationFrame(scan);
    };
    frame = requestAnimationFrame(scan);
    return () => cancelAnimationFrame(frame);
  }, [capturing, store]);
  return { capturing, capture: () => setCapturing(true) };
}
