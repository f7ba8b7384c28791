// How coaching texts print numbers: a fixed count of decimals, a "+" before
// values of 0 or more, and a stand-in where a value is missing.

export function isPresent(value: unknown): value is number {
  return typeof value === "number" && !Number.isNaN(value);
}

export function fixedOr(value: unknown, decimals: number, missing = "?"): string {
  return isPresent(value) ? value.toFixed(decimals) : missing;
}

export function signed(value: number, decimals: number): string {
  return `${value >= 0 ? "+" : ""}${value.toFixed(decimals)}`;
}
