// Mean, population standard deviation and the half-against-half trend that
// the coaching texts and tools judge lap times by.

export function mean(values: readonly number[]): number {
  return values.length === 0 ? 0 : values.reduce((sum, value) => sum + value, 0) / values.length;
}

export function populationStdDev(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const average = mean(values);
  return Math.sqrt(values.reduce((sum, value) => sum + (value - average) ** 2, 0) / values.length);
}

// Mean of the second half minus mean of the first half, the first half being
// the floor of half the laps: positive when the laps get slower.
export function halfTrend(values: readonly number[]): number {
  const firstHalf = Math.floor(values.length / 2);
  return mean(values.slice(firstHalf)) - mean(values.slice(0, firstHalf));
}

export type PaceTrend = "improving" | "fading" | "stable" | "unknown";

// Lap times that fall by more than 0.3 s from one half to the other are
// improving; that rise by more, fading. Too few laps say nothing.
export function paceTrendOf(values: readonly number[], minimumLaps: number): PaceTrend {
  if (values.length < minimumLaps) return "unknown";
  const trend = halfTrend(values);
  return trend < -0.3 ? "improving" : trend > 0.3 ? "fading" : "stable";
}
