// The texts of a lap-time card: the lap time, and deltas against a reference.

import { formatLapTime } from "../lib/formatLapTime";

export const noLapTime = "--:--:---";

export function lapTimeText(seconds: number): string {
  return seconds > 0 ? formatLapTime(seconds) : noLapTime;
}

// "+0.123", "-0.500"; zero counts as a gain of nothing and reads "+0.000".
export function deltaText(seconds: number): string {
  return `${seconds >= 0 ? "+" : ""}${seconds.toFixed(3)}`;
}

export type DeltaTone = "gain" | "loss" | "even";

export function deltaTone(seconds: number): DeltaTone {
  return seconds < 0 ? "gain" : seconds > 0 ? "loss" : "even";
}

// "personal_best" reads "vs personal best"; only the first underscore becomes a space.
export function referenceText(deltaType: string): string {
  return `vs ${deltaType.replace("_", " ")}`;
}
