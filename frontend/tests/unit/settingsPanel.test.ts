// The settings panel's rules: the captured push-to-talk key and how keys
// show, the level meter, the recording type, the device list and the held
// wheel button.
import { describe, expect, it } from "vitest";
import { audioDevicesFrom } from "../../src/settings/audioDevices";
import { firstHeldButton } from "../../src/settings/gamepadButtons";
import { levelBars, levelOf } from "../../src/settings/levelBars";
import { capturedKeyName, shownKey } from "../../src/settings/pushToTalkKeys";
import { recordingType } from "../../src/settings/recorderType";

const press = (key: string, code: string, held: Partial<Record<"ctrlKey" | "shiftKey" | "altKey" | "metaKey", boolean>> = {}) => ({
  key,
  code,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...held,
});

describe("push-to-talk key capture", () => {
  it.each([
    ["the space bar", press(" ", "Space"), "Space"],
    ["Shift and the space bar", press(" ", "Space", { shiftKey: true }), "Shift+Space"],
    ["a bare Shift", press("Shift", "ShiftLeft", { shiftKey: true }), "Shift+ShiftLeft"],
    ["Ctrl+Shift+R", press("R", "KeyR", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+R"],
    ["a lower-case letter", press("v", "KeyV"), "V"],
    ["all four modifiers, in their order", press("k", "KeyK", { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }), "Ctrl+Shift+Alt+Meta+K"],
    ["a key without a character", press("F13", "F13"), "F13"],
    ["a dead key", press("Dead", "BracketLeft", { altKey: true }), "Alt+BracketLeft"],
    ["the right Control", press("Control", "ControlRight", { ctrlKey: true }), "Ctrl+ControlRight"],
  ])("%s is stored as %j", (_, event, stored) => {
    expect(capturedKeyName(event)).toBe(stored);
  });

  it.each([
    ["ShiftLeft", "Shift"],
    ["ControlLeft", "Control"],
    ["AltRight", "Alt"],
    ["Ctrl+Shift+R", "Ctrl+Shift+R"],
    ["Space", "Space"],
    [null, "None"],
    ["", "None"],
  ])("%j shows as %j", (key, shown) => {
    expect(shownKey(key)).toBe(shown);
  });
});

describe("level meter", () => {
  it("lights the bars below the level, higher the further below, coloured by the level", () => {
    const quiet = levelBars(0.1);
    expect(quiet.filter((bar) => bar.lit)).toHaveLength(2); // 0 and 1/15 lie below 0.1
    expect(quiet[0]).toEqual({ lit: true, height: 10, colour: "green" });
    expect(quiet[2]).toEqual({ lit: false, height: 3, colour: "grey" });
    expect(levelBars(0.45).find((bar) => bar.lit)?.colour).toBe("yellow");
    expect(levelBars(0.61).find((bar) => bar.lit)?.colour).toBe("red");
    expect(levelBars(0).every((bar) => !bar.lit)).toBe(true);
    expect(levelBars(1).every((bar) => bar.lit)).toBe(true);
  });

  it("reads the mean of the frequency bytes", () => {
    expect(levelOf(new Uint8Array([255, 255, 0, 0]))).toBe(0.5);
    expect(levelOf(new Uint8Array([]))).toBe(0);
  });
});

describe("recording type", () => {
  it.each<[string, string[], string | null]>([
    ["WebM first", ["audio/webm", "audio/ogg"], "audio/webm"],
    ["Ogg without WebM", ["audio/ogg", "audio/mp4"], "audio/ogg"],
    ["MP4 alone", ["audio/mp4"], "audio/mp4"],
    ["none", [], null],
  ])("%s", (_, supported, chosen) => {
    expect(recordingType((type) => supported.includes(type))).toBe(chosen);
  });

  it("no recorder at all", () => {
    expect(recordingType(undefined)).toBeNull();
  });
});

describe("devices and buttons", () => {
  it("lists inputs and outputs apart, naming unlabelled ones by their place among their kind", () => {
    const devices = audioDevicesFrom([
      { kind: "audioinput", deviceId: "a", label: "" },
      { kind: "videoinput", deviceId: "cam", label: "Camera" },
      { kind: "audiooutput", deviceId: "o", label: "" },
      { kind: "audioinput", deviceId: "b", label: "Headset" },
      { kind: "audioinput", deviceId: "c", label: "" },
    ]);
    expect(devices.microphones.map((d) => d.label)).toEqual(["Microphone 1", "Headset", "Microphone 3"]);
    expect(devices.speakers).toEqual([{ deviceId: "o", label: "Speaker 1" }]);
  });

  it("takes the first held button by pad and button index, pushed past 0.9 counting as held", () => {
    const pad = (index: number, buttons: [boolean, number][]) => ({ index, buttons: buttons.map(([pressed, value]) => ({ pressed, value, touched: pressed })) });
    expect(firstHeldButton([null, pad(1, [[false, 0], [false, 0.95], [true, 1]])])).toEqual({ gamepadIndex: 1, buttonIndex: 1 });
    expect(firstHeldButton([pad(0, [[false, 0.9]]), pad(2, [[false, 0], [true, 1]])])).toEqual({ gamepadIndex: 2, buttonIndex: 1 });
    expect(firstHeldButton([pad(0, [[false, 0.5]])])).toBeNull();
  });
});
