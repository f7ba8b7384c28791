// A race as the page's data sources show it: the simulator's standings and
// the competitor snapshots the collector stored in the session database, for
// the scripted bridge.
import type { SessionCompetitor } from "../../src/live/sessionDatabaseRecords";
import type { FakeAnswer } from "./fakeBridge";

export interface RaceCar {
  carIdx: number;
  id: string;
  name: string;
  position: number;
  isPlayer?: boolean;
  car?: string;
  carClass?: string;
  gapAhead?: number | null;
  lastLapTime?: number | null;
  bestLapTime?: number | null;
  // Lap times of the laps completed so far, one snapshot after each (and one before the first).
  laps?: (number | null)[];
}

export function standingsOf(cars: RaceCar[], playerIdx: number | null = cars.find((c) => c.isPlayer)?.carIdx ?? null) {
  return {
    playerIdx,
    standings: cars.map((c) => ({
      carIdx: c.carIdx,
      position: c.position,
      positionInClass: c.position,
      lap: (c.laps?.length ?? 0) + 1,
      lapsCompleted: c.laps?.length ?? 0,
      lastLapTime: c.lastLapTime ?? null,
      bestLapTime: c.bestLapTime ?? null,
      gapToLeader: null,
      gapAhead: c.gapAhead ?? null,
      gapBehind: null,
      inPits: false,
      trackPct: 0.5,
      speed: 200,
    })),
    drivers: cars.map((c) => ({
      carIdx: c.carIdx,
      id: c.id,
      name: c.name,
      team: null,
      isPlayer: c.isPlayer ?? false,
      isSpectator: false,
      car: { id: 1, name: c.car ?? "Porsche 911 GT3 R", class: c.carClass ?? "GT3", number: String(c.carIdx), isPaceCar: false },
      license: { incidents: 0, incidentsMax: 17, skillRating: 2500, safetyRating: 3.2, level: "A" },
    })),
  };
}

// The rows of every car, in the database's order (by position), each save 10 s apart.
export function snapshotsOf(cars: RaceCar[], sessionId = "session-1"): SessionCompetitor[] {
  const rows: SessionCompetitor[] = [];
  for (const c of [...cars].sort((a, b) => a.position - b.position)) {
    const laps = c.laps ?? [];
    for (let done = 0; done <= laps.length; done++) {
      rows.push({
        id: `${c.id}-${done}`,
        sessionId,
        driverId: c.id,
        driverName: c.name,
        carIdx: c.carIdx,
        carName: c.car ?? "Porsche 911 GT3 R",
        carClass: c.carClass ?? "GT3",
        carNumber: String(c.carIdx),
        teamName: null,
        country: null,
        isPlayer: c.isPlayer ?? false,
        finalPosition: c.position,
        classPosition: c.position,
        bestLapTime: laps.slice(0, done).reduce<number | null>((best, t) => (t !== null && t > 0 && (best === null || t < best) ? t : best), null),
        lastLapTime: done === 0 ? null : laps[done - 1],
        lapsCompleted: done,
        incidents: 0,
        irating: 2500,
        safetyRating: 3.2,
        licenseLevel: "A",
        recordedAt: 1_700_000_000_000 + done * 10_000,
      });
    }
  }
  return rows;
}

// The bridge's answers for this race: live standings, the newest session and its snapshots.
export function raceCommands(cars: RaceCar[], changes: Record<string, FakeAnswer> = {}): Record<string, FakeAnswer> {
  return {
    "plugin:sim-bridge|get_standings": { value: standingsOf(cars) },
    session_db_get_recent_sessions: { value: [{ id: "session-1", sim: "iracing", trackName: "Spa", carName: "Porsche", sessionType: "Race", startedAt: 0, endedAt: null, totalLaps: 0, bestLapTime: null, averageLapTime: null, conditions: null }] },
    session_db_get_session_competitors: { value: snapshotsOf(cars) },
    // The whole field's rows: the reader keeps those of the driver it asked for.
    session_db_get_driver_snapshots: { value: snapshotsOf(cars) },
    ...changes,
  };
}
