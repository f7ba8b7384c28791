// The fifteen bars of the microphone test's level meter.

export const levelBarCount = 15;

export interface LevelBar {
  lit: boolean;
  height: number; // px
  colour: "red" | "yellow" | "green" | "grey";
}

export function levelBars(level: number): LevelBar[] {
  const colour = level > 0.6 ? "red" : level > 0.3 ? "yellow" : "green";
  return Array.from({ length: levelBarCount }, (_, i) => {
    const threshold = i / levelBarCount;
    const lit = level > threshold;
    return lit ? { lit, height: 8 + (level - threshold) * 20, colour } : { lit, height: 3, colour: "grey" };
  });
}

// The mean of the analyser's frequency bytes, from 0 to 1.
export function levelOf(frequencies: Uint8Array): number {
  if (frequencies.length === 0) return 0;
  let sum = 0;
  for (const value of frequencies) sum += value;
  return sum / frequencies.length / 255;
}
