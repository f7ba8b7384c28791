// The microphone level as bars: bar k (0 at the outer end) is lit above a
// level of k quarters.

export const levelBarCount = 4;

export interface LevelBar {
  lit: boolean;
  heightPx: number;
  opacity: number;
}

export function levelBars(level: number): LevelBar[] {
  return Array.from({ length: levelBarCount }, (_, k) =>
    level > k * 0.25 ? { lit: true, heightPx: 6 + 14 * level, opacity: 0.9 } : { lit: false, heightPx: 3, opacity: 0.2 },
  );
}
