// Push-to-talk key texts: parsing, matching window key events, and which
// keys may be taken system-wide.
import { describe, expect, it } from "vitest";
import {
  isGlobalShortcutAllowed,
  keyMatches,
  type KeyLike,
  matchesShortcutDown,
  matchesShortcutUp,
  normalizeAccelerator,
  parseShortcut,
} from "../../src/pushToTalk/shortcuts";

function key(code: string, key: string, held: Partial<Pick<KeyLike, "ctrlKey" | "shiftKey" | "altKey" | "metaKey">> = {}): KeyLike {
  return { code, key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...held };
}

describe("parseShortcut and keyMatches", () => {
  it.each([
    ["Ctrl+Shift+R", { primaryKey: "R", requiresCtrl: true, requiresShift: true, requiresAlt: false, requiresMeta: false }],
    [" control + option + command + K ", { primaryKey: "K", requiresCtrl: true, requiresShift: false, requiresAlt: true, requiresMeta: true }],
    ["CommandOrControl+A+B", { primaryKey: "B", requiresCtrl: true, requiresShift: false, requiresAlt: false, requiresMeta: false }],
    ["Super", { primaryKey: null, requiresCtrl: false, requiresShift: false, requiresAlt: false, requiresMeta: true }],
  ])("%j", (text, parsed) => {
    expect(parseShortcut(text)).toEqual(parsed);
  });

  it.each<[KeyLike, string, boolean]>([
    [key("Space", " "), "Space", true],
    [key("KeyR", "R"), "r", true],
    [key("KeyR", "r"), "KeyR", true],
    [key("Digit2", "r"), "KeyR", true], // another layout's key that types the letter
    [key("KeyT", "t"), "KeyR", false],
    [key("F9", "F9"), "F9", true],
    [key("ControlLeft", "Control"), "ControlLeft", true],
    [key("ControlRight", "Control"), "ControlLeft", false],
  ])("%j against %s: %s", (event, name, matches) => {
    expect(keyMatches(event, name)).toBe(matches);
  });
});

describe("window key matching", () => {
  it.each<[string, KeyLike, boolean]>([
    ["Ctrl+Shift+R", key("KeyR", "R", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl+Shift+R", key("KeyR", "R", { ctrlKey: true, shiftKey: true, altKey: true }), false],
    ["Ctrl+Shift+R", key("KeyR", "r", { ctrlKey: true }), false],
    ["ControlLeft", key("ControlLeft", "Control", { ctrlKey: true }), true],
    ["ControlLeft", key("ControlLeft", "Control", { ctrlKey: true, shiftKey: true }), false],
    ["ShiftLeft", key("ShiftLeft", "Shift", { shiftKey: true }), true],
    ["Space", key("Space", " "), true],
    ["Space", key("Space", " ", { ctrlKey: true }), false],
    ["", key("Space", " "), false],
  ])("%s down on %j: %s", (text, event, matches) => {
    expect(matchesShortcutDown(event, text)).toBe(matches);
  });

  it.each<[string, KeyLike, boolean]>([
    ["Ctrl+Shift+R", key("ShiftLeft", "Shift", { ctrlKey: true }), true],
    ["Ctrl+Shift+R", key("ControlRight", "Control", { shiftKey: true }), true],
    ["Ctrl+Shift+R", key("KeyR", "R", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl+Shift+R", key("AltLeft", "Alt", { ctrlKey: true, shiftKey: true }), false],
    ["Ctrl+R", key("ShiftLeft", "Shift", { ctrlKey: true }), false],
    ["Space", key("KeyA", "a"), false],
  ])("%s up on %j: %s", (text, event, ends) => {
    expect(matchesShortcutUp(event, text)).toBe(ends);
  });
});

describe("system-wide accelerators", () => {
  it.each<[string | null, string, boolean]>([
    ["Ctrl+Shift+R", "CommandOrControl+Shift+R", true],
    ["Shift+Ctrl+R", "Shift+Ctrl+R", true],
    ["cmd+Alt+P", "CommandOrControl+Alt+P", true],
    ["Option+F2", "Alt+F2", true],
    ["Meta+K", "Super+K", true],
    ["Ctrl+C", "CommandOrControl+C", false],
    ["ctrl+v", "CommandOrControl+v", false],
    ["Alt+Space", "Alt+Space", false],
    ["Shift+Tab", "Shift+Tab", false],
    ["Home+Shift", "Home+Shift", true],
    ["space", "Space", false],
    ["return", "Enter", false],
    ["esc", "Escape", false],
    ["f9", "F9", true],
    ["F24", "F24", true],
    ["Numpad0", "Numpad0", true],
    ["NumpadEnter", "NumpadEnter", true],
    ["capslock", "CapsLock", true],
    ["printscreen", "PrintScreen", true],
    ["Delete", "Delete", false],
    ["ControlLeft", "ControlLeft", false],
    ["R", "R", false],
    [null, "", false],
  ])("%j becomes %j, system-wide: %s", (text, accelerator, allowed) => {
    expect(normalizeAccelerator(text)).toBe(accelerator);
    expect(isGlobalShortcutAllowed(text)).toBe(allowed);
  });
});
