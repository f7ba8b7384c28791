// Which wheel or gamepad button is held: the first, by pad and then button
// index, that is pressed or pushed past 0.9.

import type { GamepadButton } from "../stores/settingsStore";

type Pad = Pick<Gamepad, "index" | "buttons"> | null;

export function firstHeldButton(pads: readonly Pad[]): GamepadButton | null {
  for (const pad of pads) {
    if (!pad) continue;
    for (let buttonIndex = 0; buttonIndex < pad.buttons.length; buttonIndex++) {
      const button = pad.buttons[buttonIndex];
      if (button.pressed || button.value > 0.9) return { gamepadIndex: pad.index, buttonIndex };
    }
  }
  return null;
}
