// A lap count the model passes: its default when absent, 0 or not a
// positive number, else its whole part.

export function lapCountArgument(value: unknown, fallback: number): number {
  const count = typeof value === "number" ? value : typeof value === "string" ? Number(value) : NaN;
  return Number.isFinite(count) && count >= 1 ? Math.floor(count) : fallback;
}
