// Readers for the fields of a block as the model wrote them: a field of the
// wrong shape reads as absent, so the view leaves it out instead of breaking.

export function numberOf(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

export function stringOf(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

// What a cell or a label may show: text or a number, else nothing.
export function displayTextOf(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return undefined;
}

export function arrayOf(value: unknown): readonly unknown[] | undefined {
  return Array.isArray(value) ? value : undefined;
}

export function recordOf(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// A model-supplied colour goes into an SVG paint attribute only in one of the
// plain forms: a hex value, a named colour, or an rgb/hsl function of numbers.
// Anything else (url(...) references among them) falls back to the default.
const plainColour = /^(#[0-9a-f]{3,8}|[a-z]{3,20}|(?:rgb|rgba|hsl|hsla)\(\s*[\d.%\s,/+-]+\))$/i;

export function colourOf(value: unknown, fallback: string): string {
  return typeof value === "string" && plainColour.test(value.trim()) ? value.trim() : fallback;
}

// A table's entry for a key the model chose; keys such as "constructor" that
// every object inherits are not entries.
export function entryOf<T>(table: Record<string, T>, key: unknown): T | undefined {
  return typeof key === "string" && Object.hasOwn(table, key) ? table[key] : undefined;
}
