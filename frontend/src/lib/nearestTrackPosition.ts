// The index of the sample whose track position lies nearest a lap fraction:
// a plain scan in stored order, keeping the first of equally near samples;
// -1 when there is none.
export function nearestTrackPositionIndex(samples: readonly { trackPct: number }[], fraction: number): number {
  let nearest = -1;
  let distance = Infinity;
  for (let i = 0; i < samples.length; i++) {
    const d = Math.abs(samples[i].trackPct - fraction);
    if (d < distance) {
      distance = d;
      nearest = i;
    }
  }
  return nearest;
}
