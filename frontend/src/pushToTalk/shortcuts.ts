// Push-to-talk key texts: modifiers and one key joined by "+" ("Ctrl+Shift+R",
// "Space", "ControlLeft"), matched against the window's key events, and
// turned into accelerators for the system-wide shortcut service, which only
// takes keys that cannot get in the way of the driver's other programs.

export interface ParsedShortcut {
  primaryKey: string | null;
  requiresCtrl: boolean;
  requiresShift: boolean;
  requiresAlt: boolean;
  requiresMeta: boolean;
}

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

type Modifier = "ctrl" | "shift" | "alt" | "meta";

const modifierWords: Record<string, Modifier> = {
  ctrl: "ctrl",
  control: "ctrl",
  commandorcontrol: "ctrl",
  shift: "shift",
  alt: "alt",
  option: "alt",
  meta: "meta",
  command: "meta",
  super: "meta",
};

// The key codes of each modifier's own keys.
const modifierCodes: Record<Modifier, readonly string[]> = {
  ctrl: ["ControlLeft", "ControlRight"],
  shift: ["ShiftLeft", "ShiftRight"],
  alt: ["AltLeft", "AltRight"],
  meta: ["MetaLeft", "MetaRight"],
};

const requirementOf: Record<Modifier, keyof ParsedShortcut> = {
  ctrl: "requiresCtrl",
  shift: "requiresShift",
  alt: "requiresAlt",
  meta: "requiresMeta",
};

const flagOf: Record<Modifier, keyof KeyLike> = { ctrl: "ctrlKey", shift: "shiftKey", alt: "altKey", meta: "metaKey" };

export function parseShortcut(text: string): ParsedShortcut {
  const parsed: ParsedShortcut = { primaryKey: null, requiresCtrl: false, requiresShift: false, requiresAlt: false, requiresMeta: false };
  for (const raw of text.split("+")) {
    const part = raw.trim();
    if (part === "") continue;
    const modifier = modifierWords[part.toLowerCase()];
    if (modifier) (parsed[requirementOf[modifier]] as boolean) = true;
    else parsed.primaryKey = part;
  }
  return parsed;
}

export function keyMatches(event: Pick<KeyLike, "key" | "code">, name: string): boolean {
  if (event.code === name || event.key === name) return true;
  if (name.length === 1) return event.key.toLowerCase() === name.toLowerCase();
  if (name.length === 4 && name.startsWith("Key")) return event.code === name || event.key.toLowerCase() === name[3].toLowerCase();
  return false;
}

function modifierKeyOf(key: string): Modifier | null {
  for (const [modifier, codes] of Object.entries(modifierCodes) as [Modifier, readonly string[]][])
    if (codes.includes(key)) return modifier;
  return null;
}

// The modifier flags must be exactly the required ones, except the flag
// that pressing a modifier key as the primary key sets itself.
export function matchesShortcutDown(event: KeyLike, text: string): boolean {
  const parsed = parseShortcut(text);
  if (!parsed.primaryKey) return false;
  const primaryModifier = modifierKeyOf(parsed.primaryKey);
  for (const modifier of Object.keys(flagOf) as Modifier[]) {
    if (modifier === primaryModifier) continue;
    if (event[flagOf[modifier]] !== parsed[requirementOf[modifier]]) return false;
  }
  return keyMatches(event, parsed.primaryKey);
}

// Letting go of any part of the combination ends the press.
export function matchesShortcutUp(event: KeyLike, text: string): boolean {
  const parsed = parseShortcut(text);
  if (!parsed.primaryKey) return false;
  if (keyMatches(event, parsed.primaryKey)) return true;
  return (Object.keys(modifierCodes) as Modifier[]).some(
    (modifier) => parsed[requirementOf[modifier]] && modifierCodes[modifier].includes(event.code),
  );
}

const singleKeyNames: Record<string, string> = {
  capslock: "CapsLock",
  scrolllock: "ScrollLock",
  numlock: "NumLock",
  pause: "Pause",
  printscreen: "PrintScreen",
  insert: "Insert",
  delete: "Delete",
  home: "Home",
  end: "End",
  pageup: "PageUp",
  pagedown: "PageDown",
  escape: "Escape",
  esc: "Escape",
  backspace: "Backspace",
  tab: "Tab",
  space: "Space",
  enter: "Enter",
  return: "Enter",
};

const firstPartNames: Record<string, string> = {
  ctrl: "CommandOrControl",
  control: "CommandOrControl",
  cmd: "CommandOrControl",
  command: "CommandOrControl",
  alt: "Alt",
  option: "Alt",
  meta: "Super",
};

export function normalizeAccelerator(text: string | null | undefined): string {
  if (!text) return "";
  const single = singleKeyNames[text.toLowerCase()];
  if (single) return single;
  if (/^[fF]\d+$/.test(text)) return `F${text.slice(1)}`;
  const plus = text.indexOf("+");
  if (plus > 0) {
    const first = firstPartNames[text.slice(0, plus).trim().toLowerCase()];
    if (first) return first + text.slice(plus);
  }
  return text;
}

const functionKeys = Array.from({ length: 24 }, (_, i) => `F${i + 1}`);
const numpadKeys = [
  ...Array.from({ length: 10 }, (_, i) => `Numpad${i}`),
  "NumpadAdd",
  "NumpadSubtract",
  "NumpadMultiply",
  "NumpadDivide",
  "NumpadDecimal",
  "NumpadEnter",
];

// Keys that may be taken system-wide on their own: no program types with them.
export const GLOBAL_SAFE_KEYS: ReadonlySet<string> = new Set([
  ...functionKeys,
  "CapsLock",
  "ScrollLock",
  "NumLock",
  "Pause",
  "PrintScreen",
  "Insert",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  ...numpadKeys,
]);

const acceleratorModifiers = new Set(["CommandOrControl", "Alt", "Shift", "Super"]);
// Copy, paste, cut, select all, undo, save, and the keys every program types with.
const blockedLastKeys = new Set(["c", "v", "x", "a", "z", "s", "tab", "space"]);

export function isGlobalShortcutAllowed(text: string | null | undefined): boolean {
  const accelerator = normalizeAccelerator(text);
  if (GLOBAL_SAFE_KEYS.has(accelerator)) return true;
  if (!accelerator.includes("+")) return false;
  const parts = accelerator.split("+").map((part) => part.trim());
  const last = parts[parts.length - 1];
  return parts.some((part) => acceleratorModifiers.has(part)) && !blockedLastKeys.has(last.toLowerCase());
}
