// Positions on a lap that wraps at the line: the stretch in which the live
// coach watches a corner, and signed distances between two lap fractions.

import type { TrackCorner } from "./trackRecords";

const ZONE_LEAD_PCT = 0.02;
const ZONE_TRAIL_PCT = 0.01;

// From just before the brake point to just after the exit, on either side of
// the line when the corner straddles it.
export function isInCornerZone(pct: number, corner: TrackCorner): boolean {
  const start = corner.brakePoint - ZONE_LEAD_PCT;
  const end = corner.exitPct + ZONE_TRAIL_PCT;
  if (start < 0) return pct >= 1 + start || pct <= end;
  if (end > 1) return pct >= start || pct <= end - 1;
  if (corner.brakePoint > corner.exitPct) return pct >= start || pct <= end;
  return pct >= start && pct <= end;
}

// Whether the car at `pct` has passed `point` within the corner; before the
// line a point beyond it is still ahead.
export function isPastPoint(pct: number, point: number, corner: TrackCorner): boolean {
  if (corner.brakePoint > corner.exitPct && pct >= corner.brakePoint && point < corner.brakePoint) return false;
  return pct > point;
}

// a − b taken the short way round the lap.
export function trackPctDistance(a: number, b: number): number {
  const d = a - b;
  if (d > 0.5) return d - 1;
  if (d < -0.5) return d + 1;
  return d;
}
