// @vitest-environment jsdom
// The push-to-talk sources: the controller button's hold (polled and native
// readers), the system-wide shortcut's minimum hold and registration, and
// the hook that joins them.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { gamepadButtonEvent } from "../../src/platform/gamepadButtons";
import { shortcutEvent } from "../../src/platform/globalShortcut";
import { ControllerButtonHold, type HoldChange } from "../../src/pushToTalk/controllerButtonHold";
import { usePushToTalk } from "../../src/pushToTalk/usePushToTalk";
import { defaultSettings, useSettingsStore } from "../../src/stores/settingsStore";
import { type FakeBridgeControl, installFakeBridge } from "../support/fakeBridge";
import { renderHook } from "../support/renderHook";
import { clearStorage } from "../support/storage";

const up = { pressed: false, value: 0 };
const down = { pressed: true, value: 1 };

// Frames 16 ms apart from `start`, each with the same button state; the changes they gave.
function frames(hold: ControllerButtonHold, start: number, count: number, button: typeof up): HoldChange[] {
  return Array.from({ length: count }, (_, i) => hold.frame(start + i * 16, button)).filter((change) => change !== null);
}

describe("controller button hold", () => {
  beforeEach(() => vi.spyOn(console, "log").mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it("ends a polled press after 30 released frames in a row, counted from 400 ms on", () => {
    const hold = new ControllerButtonHold();
    expect(hold.frame(0, down)).toBe("press");
    expect(frames(hold, 16, 24, up)).toEqual([]); // within the first 400 ms nothing counts
    expect(frames(hold, 700, 29, up)).toEqual([]);
    expect(hold.frame(1200, { pressed: false, value: 0.5 })).toBeNull(); // the analogue value still presses
    expect(frames(hold, 1216, 29, up)).toEqual([]);
    expect(frames(hold, 1700, 1, up)).toEqual(["release"]);
    expect(hold.held).toBe(false);
  });

  it("one press seen by both readers starts once; the native release ends it, lagging frames do not start it again", () => {
    const hold = new ControllerButtonHold();
    expect(hold.native(true)).toBe("press");
    expect(hold.frame(10, down)).toBeNull();
    expect(hold.native(true)).toBeNull();
    expect(hold.native(false)).toBe("release");
    expect(frames(hold, 30, 3, down)).toEqual([]);
    expect(frames(hold, 80, 1, up)).toEqual([]);
    expect(hold.frame(100, down)).toBe("press"); // a new press after the button was seen up
  });

  it("a native press holds on when the window loses the focus; a polled one ends", () => {
    const polled = new ControllerButtonHold();
    polled.frame(0, down);
    expect(polled.windowLeft()).toBe("release");
    const native = new ControllerButtonHold();
    native.frame(0, down);
    native.native(true);
    expect(native.windowLeft()).toBeNull();
    expect(native.native(false)).toBe("release");
  });

  it("a controller that goes away while held releases", () => {
    const hold = new ControllerButtonHold();
    expect(hold.frame(0, "missing")).toBeNull();
    hold.frame(10, down);
    expect(hold.frame(20, "disconnected")).toBe("release");
  });
});

describe("usePushToTalk", () => {
  let bridge: FakeBridgeControl;
  let heard: string[];

  async function mount(settings = {}, enableGlobalShortcuts = true) {
    useSettingsStore.getState().setSettings({ ...defaultSettings(), ...settings });
    return renderHook(() =>
      usePushToTalk({
        onPushToTalk: () => heard.push("press"),
        onPushToTalkRelease: () => heard.push("release"),
        enableGlobalShortcuts,
      }),
    );
  }
  const shortcut = (state: "Pressed" | "Released", name = "CommandOrControl+Shift+R") => bridge.deliver(shortcutEvent, { shortcut: name, state });

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] });
    vi.spyOn(console, "log").mockImplementation(() => {});
    heard = [];
    bridge = installFakeBridge(window, {
      commands: {
        "plugin:global-shortcut|is_registered": { value: false },
        "plugin:global-shortcut|register": { value: null },
        "plugin:global-shortcut|unregister": { value: null },
      },
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    clearStorage();
  });

  it("registers the normalised key system-wide and unregisters it at the end", async () => {
    const hook = await mount();
    await vi.advanceTimersByTimeAsync(0);
    await hook.unmount();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls.map((call) => [call.name.split("|")[1], call.args.shortcut])).toEqual([
      ["is_registered", "CommandOrControl+Shift+R"],
      ["register", "CommandOrControl+Shift+R"],
      ["unregister", "CommandOrControl+Shift+R"],
    ]);
  });

  it.each([
    ["Space", {}],
    ["Ctrl+C", {}],
    ["F9", { enableGlobalShortcuts: false }],
  ])("registers nothing system-wide for %s %j", async (pushToTalkKey, options) => {
    const hook = await mount({ pushToTalkKey }, (options as { enableGlobalShortcuts?: boolean }).enableGlobalShortcuts ?? true);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls).toEqual([]);
    await hook.unmount();
  });

  it("a system-wide press of 80 ms gives nothing; one of 150 ms starts after 100 ms and ends on release", async () => {
    const hook = await mount();
    await vi.advanceTimersByTimeAsync(0);
    shortcut("Pressed");
    await vi.advanceTimersByTimeAsync(80);
    shortcut("Released");
    await vi.advanceTimersByTimeAsync(200);
    expect(heard).toEqual([]);
    shortcut("Pressed");
    shortcut("Pressed"); // a repeat
    await vi.advanceTimersByTimeAsync(99);
    expect(heard).toEqual([]);
    await vi.advanceTimersByTimeAsync(51);
    shortcut("Released");
    expect(heard).toEqual(["press", "release"]);
    await hook.unmount();
  });

  it("a system-wide press during a window-key hold is not reported as a press, its release is", async () => {
    const hook = await mount();
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyR", key: "R", ctrlKey: true, shiftKey: true }));
    shortcut("Pressed");
    await vi.advanceTimersByTimeAsync(150);
    shortcut("Released");
    window.dispatchEvent(new KeyboardEvent("keyup", { code: "KeyR", key: "R", ctrlKey: true, shiftKey: true }));
    expect(heard).toEqual(["press", "release", "release"]);
    await hook.unmount();
  });

  it("takes the bound wheel button from the native events, whatever window has the focus", async () => {
    const hook = await mount({ pushToTalkGamepadButton: { gamepadIndex: 1, buttonIndex: 4 } });
    const button = (gamepadIndex: number, buttonIndex: number, pressed: boolean) =>
      bridge.deliver(gamepadButtonEvent, { gamepadIndex, buttonIndex, pressed, name: "Wheel", code: 292 });
    button(1, 3, true);
    button(0, 4, true);
    button(1, 4, true);
    window.dispatchEvent(new Event("blur"));
    button(1, 4, true);
    expect(heard).toEqual(["press"]);
    button(1, 4, false);
    expect(heard).toEqual(["press", "release"]);
    await hook.unmount();
    expect(bridge.listenerCount(gamepadButtonEvent)).toBe(0);
  });
});
