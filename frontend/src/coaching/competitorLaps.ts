// Lap times of a competitor recovered from the collector's competitor
// snapshots (one row per driver about every ten seconds): a lap each time
// the driver's completed-lap count grows, with that row's last lap time; and
// the words the coaching texts use for how steady those laps are.

import type { SessionCompetitor } from "../live/sessionDatabaseRecords";

export interface SnapshotLap {
  lap: number;
  lapTime: number | null;
  position: number | null;
  recordedAt: number;
}

export type Snapshot = Pick<SessionCompetitor, "lapsCompleted" | "lastLapTime" | "finalPosition" | "recordedAt">;

export interface SnapshotLapOptions {
  // Whether a row whose count grew without a lap time still counts as the
  // new reference (and is listed), or is passed over as if it were not there.
  untimedRows: "list" | "pass over";
}

export function lapsFromSnapshots(snapshots: readonly Snapshot[], options: SnapshotLapOptions = { untimedRows: "list" }): SnapshotLap[] {
  if (snapshots.length === 0) return [];
  const ordered = [...snapshots].sort((a, b) => a.recordedAt - b.recordedAt);
  let reference = ordered[0].lapsCompleted;
  const laps: SnapshotLap[] = [];
  for (const row of ordered) {
    if (row.lapsCompleted <= reference) continue;
    const timed = row.lastLapTime !== null && row.lastLapTime > 0;
    if (!timed && options.untimedRows === "pass over") continue;
    laps.push({ lap: row.lapsCompleted, lapTime: row.lastLapTime, position: row.finalPosition, recordedAt: row.recordedAt });
    reference = row.lapsCompleted;
  }
  return laps;
}

export const timedLapTimes = (laps: readonly SnapshotLap[]): number[] =>
  laps.flatMap((lap) => (lap.lapTime !== null && lap.lapTime > 0 ? [lap.lapTime] : []));

export type Consistency = "very consistent" | "consistent" | "moderate" | "inconsistent" | "very inconsistent";

// Grades by standard deviation (seconds); the finer scale tells the very
// inconsistent apart.
export function consistencyOf(stdDev: number, scale: "coarse" | "fine" = "coarse"): Consistency {
  if (stdDev < 0.3) return "very consistent";
  if (stdDev < 0.6) return "consistent";
  if (stdDev < 1) return "moderate";
  if (scale === "fine" && stdDev >= 1.5) return "very inconsistent";
  return "inconsistent";
}
