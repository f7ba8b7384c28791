// What the collector stores with every activity it detects: where the
// player was, how fast, under which flag, and the cars close by (within 5 %
// of a lap either way, or less than 3 s ahead or behind).

import type { LiveDriver, LiveSession, LiveStandings, LiveTelemetry } from "./simBridgeRecords";

export interface NearbyDriver {
  name: string;
  carIdx: number;
  position: number;
  gap: number;
  trackPct: number;
  speed: number;
}

export interface ActivityContext {
  sessionTime: number;
  playerSpeed: number; // km/h
  playerTrackPct: number;
  playerLap: number;
  nearbyDrivers: NearbyDriver[];
  flag: string;
  timestamp: number; // ms since the epoch
}

const NEARBY_TRACK_FRACTION = 0.05;
const NEARBY_GAP_SECONDS = 3;

// The distance along the lap, either way round.
function lapFractionApart(a: number, b: number): number {
  const d = Math.abs(a - b);
  return d > 0.5 ? 1 - d : d;
}

const within = (gap: number | null, seconds: number) => gap !== null && Math.abs(gap) < seconds;

export function buildActivityContext(
  telemetry: LiveTelemetry,
  standings: LiveStandings,
  session: LiveSession,
  driversByCar: ReadonlyMap<number, LiveDriver>,
  now: number,
): ActivityContext {
  const nearbyDrivers: NearbyDriver[] = [];
  for (const standing of standings.standings) {
    if (standing.carIdx === standings.playerIdx) continue;
    const driver = driversByCar.get(standing.carIdx);
    if (!driver || driver.isSpectator || driver.car.isPaceCar) continue;
    const nearby =
      lapFractionApart(standing.trackPct, telemetry.trackPct) < NEARBY_TRACK_FRACTION ||
      within(standing.gapAhead, NEARBY_GAP_SECONDS) ||
      within(standing.gapBehind, NEARBY_GAP_SECONDS);
    if (!nearby) continue;
    nearbyDrivers.push({
      name: driver.name,
      carIdx: standing.carIdx,
      position: standing.position,
      gap: standing.gapAhead ?? standing.gapBehind ?? 0,
      trackPct: standing.trackPct,
      speed: standing.speed,
    });
  }
  return {
    sessionTime: telemetry.sessionTime,
    playerSpeed: telemetry.speedKph,
    playerTrackPct: telemetry.trackPct,
    playerLap: telemetry.lap,
    nearbyDrivers,
    flag: session.flag,
    timestamp: now,
  };
}
