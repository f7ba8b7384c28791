// Push-to-talk keys: the one-click presets, the name a captured key press is
// stored under, and how a stored key is shown.

export interface PushToTalkPreset {
  value: string;
  glyph: string;
}

export const PUSH_TO_TALK_PRESETS: readonly PushToTalkPreset[] = [
  { value: "Ctrl+Shift+R", glyph: "\u2303\u21e7R" },
  { value: "Space", glyph: "\u2423" },
  { value: "ControlLeft", glyph: "\u2303" },
  { value: "ShiftLeft", glyph: "\u21e7" },
  { value: "AltLeft", glyph: "\u2325" },
];

export type CapturedKey = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">;

// The held modifiers (Ctrl, Shift, Alt, Meta, in that order), then the key:
// its character upper-cased when it types one, else its physical code. The
// space bar is stored as "Space", the name the key parser reads back (its
// character, a blank, would leave the shortcut without a key).
export function capturedKeyName(event: CapturedKey): string {
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.shiftKey) parts.push("Shift");
  if (event.altKey) parts.push("Alt");
  if (event.metaKey) parts.push("Meta");
  if (event.key === " " || event.code === "Space") parts.push("Space");
  else parts.push(event.key.length === 1 ? event.key.toUpperCase() : event.code);
  return parts.join("+");
}

const modifierKeys = new Set(["Control", "Shift", "Alt", "AltGraph", "Meta", "OS"]);

// A modifier pressed on its own may still become part of a combination.
export function isModifierKey(key: string): boolean {
  return modifierKeys.has(key);
}

// The key with its first "Left" and first "Right" taken out.
export function shownKey(key: string | null | undefined): string {
  if (!key) return "None";
  return key.replace("Left", "").replace("Right", "");
}
