// The hold of the push-to-talk controller button, fed by two readers of the
// same button: the web view's gamepad list, polled once per frame while the
// window is active, and the native button events, which also come while
// another program has the focus. Either may start the hold; the other one
// seeing the same press adds nothing, so one press gives one start.
//
// The polled reader cannot tell a released button from a frame the web view
// has not updated yet: it ends a hold only after 30 released frames in a row,
// counted from 400 ms after the press. The native reader's release is the
// button's own, and ends the hold at once.

export const pressedValue = 0.4;
export const releaseCountDelayMs = 400;
export const releaseFrames = 30;

export type HoldChange = "press" | "release" | null;

export type PolledButton = { pressed: boolean; value: number } | "missing" | "disconnected";

export function isButtonPressed(button: { pressed: boolean; value: number }): boolean {
  return button.pressed || button.value > pressedValue;
}

export class ControllerButtonHold {
  private polledHeld = false;
  private nativeHeld = false;
  private pressedAt = 0;
  private releasedFrames = 0;
  // The polled reader may start a hold only after it has seen the button
  // up since the last hold ended: its picture of the button lags behind.
  private polledArmed = true;

  get held(): boolean {
    return this.polledHeld || this.nativeHeld;
  }

  frame(now: number, button: PolledButton): HoldChange {
    if (button === "missing") return null;
    if (button === "disconnected") {
      if (!this.polledHeld) return null;
      this.polledHeld = false;
      this.releasedFrames = 0;
      return this.nativeHeld ? null : "release";
    }
    const pressed = isButtonPressed(button);
    if (!pressed) this.polledArmed = true;
    if (!this.polledHeld) {
      if (!pressed || !this.polledArmed) return null;
      const wasHeld = this.held;
      this.polledHeld = true;
      this.pressedAt = now;
      this.releasedFrames = 0;
      if (wasHeld) return null;
      console.log("[Gamepad PTT] PRESS detected");
      return "press";
    }
    if (pressed) {
      this.releasedFrames = 0;
      return null;
    }
    if (now - this.pressedAt < releaseCountDelayMs) return null;
    this.releasedFrames += 1;
    if (this.releasedFrames < releaseFrames) return null;
    console.log("[Gamepad PTT] RELEASE detected after", this.releasedFrames, "frames");
    this.polledHeld = false;
    this.releasedFrames = 0;
    return this.nativeHeld ? null : "release";
  }

  native(pressed: boolean): HoldChange {
    if (pressed) {
      if (this.nativeHeld) return null;
      const wasHeld = this.held;
      this.nativeHeld = true;
      return wasHeld ? null : "press";
    }
    if (!this.nativeHeld) return null;
    return this.end();
  }

  // The window lost the focus: the polled reader sees no more frames. A
  // press the native reader holds goes on; it will see the release.
  windowLeft(): HoldChange {
    if (!this.polledHeld) return null;
    this.polledHeld = false;
    this.releasedFrames = 0;
    this.polledArmed = false;
    return this.nativeHeld ? null : "release";
  }

  // The binding changed or the hook ends.
  reset(): HoldChange {
    const wasHeld = this.held;
    this.polledHeld = false;
    this.nativeHeld = false;
    this.releasedFrames = 0;
    this.polledArmed = true;
    return wasHeld ? "release" : null;
  }

  private end(): HoldChange {
    this.nativeHeld = false;
    this.polledHeld = false;
    this.polledArmed = false;
    this.releasedFrames = 0;
    return "release";
  }
}
