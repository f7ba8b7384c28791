// Button presses of the game controllers and wheels, read by the native side
// whatever window has the focus (the web view's own gamepad list is only
// fed while its window is active). Devices and buttons are numbered as the
// gamepad list numbers them: a device by its slot, a button by its place in
// the standard layout, or, on a device without one, by its place among the
// device's buttons.

import { listen, type Unlisten } from "./native";

export const gamepadButtonEvent = "gamepad-button";

export interface GamepadButtonEvent {
  gamepadIndex: number;
  buttonIndex: number;
  pressed: boolean;
  // The device's name and the button's input code, for the log.
  name?: string;
  code?: number;
}

export function onGamepadButton(handler: (event: GamepadButtonEvent) => void): Unlisten {
  return listen<GamepadButtonEvent>(gamepadButtonEvent, (event) => {
    const payload = event.payload;
    if (payload && typeof payload.gamepadIndex === "number" && typeof payload.buttonIndex === "number") handler(payload);
  });
}
