// The figures the tools hand the model: rounded to a number of decimals
// (nearest, halves upward) or shown as fixed-point text.

export function roundTo(value: number, decimals: number): number {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
}

// A fraction 0..1 as a whole percentage.
export const percentOf = (fraction: number): number => Math.round(fraction * 100);

// A track position fraction as "42.5%".
export const trackPercentText = (trackPct: number): string => `${(trackPct * 100).toFixed(1)}%`;

// Lap times and other figures where 0 means "none yet".
export const givenNonZero = (value: number | null | undefined): value is number =>
  typeof value === "number" && value !== 0;
