// The records the live data collector writes, built from its open session
// and the simulator's live data: the session, its laps and competitors for
// the session database; the session, lap times and telemetry readings for
// the shared activity store; and the per-poll sample of track learning.

import type { LapSample } from "../coaching/trackRecords";
import type { LapTime, RaceSession, TelemetryReading } from "./activityRecords";
import { mapSimulatorToActivityStore } from "./activityMappings";
import { conditionsText, type OpenSession } from "./openSession";
import type { Lap, Session, SessionCompetitor } from "./sessionDatabaseRecords";
import type { LiveSession, LiveStanding, LiveStandings, LiveTelemetry } from "./simBridgeRecords";

export const ACTIVITY_STORE_SOURCE = "kerbwise";

// The session row: at its start (no laps, no end), after each lap (the
// totals so far, still no end) and at its end.
export function sessionRecord(open: OpenSession, endedAt: number | null): Session {
  return {
    id: open.id,
    sim: open.simulator,
    trackName: open.track,
    carName: open.car,
    sessionType: open.sessionType,
    startedAt: open.startTime,
    endedAt,
    ...open.totals(),
    conditions: open.conditions,
  };
}

export function lapRecord(sessionId: string, lapNumber: number, lapTime: number, sectors: readonly number[], now: number): Lap {
  return {
    id: crypto.randomUUID(),
    sessionId,
    lapNumber,
    lapTime,
    sectors: sectors.length > 0 ? JSON.stringify(sectors) : null,
    valid: true,
    fuelUsed: null,
    tireWear: null,
    recordedAt: now,
  };
}

// The shared store's copy of a session-database lap, under the same id.
export function sharedLapTime(lap: Lap, sectors: readonly number[]): LapTime {
  return {
    id: lap.id,
    sessionId: lap.sessionId,
    lapNumber: lap.lapNumber,
    lapTime: lap.lapTime,
    sector1: sectors[0] ?? null,
    sector2: sectors[1] ?? null,
    sector3: sectors[2] ?? null,
    isValid: true,
    position: null,
    classPosition: null,
    fuelAtStart: null,
    tireCompound: null,
    pitted: false,
    isOutLap: false,
    incidentCount: 0,
    flags: null,
    replayFrameStart: null,
    replayFrameEnd: null,
    completedAt: new Date(lap.recordedAt).toISOString(),
    metadata: sectors.length > 0 ? JSON.stringify({ sectors }) : null,
  };
}

// The session as the shared store keeps it; the poll's session gives what
// the open session does not remember: the track's length and the weather now.
export function sharedRaceSession(open: OpenSession, session: LiveSession): RaceSession {
  return {
    id: open.id,
    sim: mapSimulatorToActivityStore(open.simulator),
    trackName: open.track,
    trackLength: session.track.length,
    sessionType: session.sessionType,
    carName: open.car,
    startedAt: new Date(open.startTime).toISOString(),
    source: ACTIVITY_STORE_SOURCE,
    metadata: conditionsText(session, open.subsessionId),
  };
}

// One row per racing driver (spectators and the pace car left out), with the
// values of the driver's standing where the car has one.
export function competitorRows(standings: LiveStandings, sessionId: string, now: number): SessionCompetitor[] {
  const standingOf = new Map<number, LiveStanding>();
  for (const standing of standings.standings) standingOf.set(standing.carIdx, standing);
  const rows: SessionCompetitor[] = [];
  for (const driver of standings.drivers) {
    if (driver.isSpectator || driver.car.isPaceCar) continue;
    const standing = standingOf.get(driver.carIdx);
    const license = driver.license;
    rows.push({
      id: crypto.randomUUID(),
      sessionId,
      driverId: driver.id,
      driverName: driver.name,
      carIdx: driver.carIdx,
      carName: driver.car.name ?? null,
      carClass: driver.car.class ?? null,
      carNumber: driver.car.number ?? null,
      teamName: driver.team ?? null,
      country: null,
      isPlayer: driver.isPlayer,
      finalPosition: standing?.position ?? null,
      classPosition: standing?.positionInClass ?? null,
      bestLapTime: standing?.bestLapTime ?? null,
      lastLapTime: standing?.lastLapTime ?? null,
      lapsCompleted: standing?.lapsCompleted ?? 0,
      incidents: license?.incidents ?? null,
      irating: license?.skillRating ?? null,
      safetyRating: license?.safetyRating ?? null,
      licenseLevel: license?.level ?? null,
      recordedAt: now,
    });
  }
  return rows;
}

const isYellow = (flag: string) => flag === "yellow" || flag === "Yellow";

export function telemetryReading(telemetry: LiveTelemetry, flag: string): TelemetryReading {
  return {
    sessionTime: telemetry.sessionTime,
    trackPct: telemetry.trackPct,
    lap: telemetry.lap,
    throttle: telemetry.throttle,
    brake: telemetry.brake,
    clutch: 0,
    steering: telemetry.steering,
    gear: telemetry.gear,
    speedKph: telemetry.speedKph,
    rpm: telemetry.rpm,
    fuelLiters: telemetry.fuelLiters ?? 0,
    worldX: telemetry.worldX,
    worldY: telemetry.worldY,
    latG: telemetry.latG,
    lonG: telemetry.lonG,
    onTrack: !telemetry.inPits,
    inPits: telemetry.inPits,
    yellowFlag: isYellow(flag),
    lapInvalid: telemetry.lapInvalid,
  };
}

export function lapSample(telemetry: LiveTelemetry): LapSample {
  return {
    trackPct: telemetry.trackPct,
    lapDist: telemetry.lapDist,
    speedKph: telemetry.speedKph,
    brake: telemetry.brake,
    throttle: telemetry.throttle,
    steering: telemetry.steering,
    gear: telemetry.gear,
    latG: telemetry.latG,
    lonG: telemetry.lonG,
    sessionTime: telemetry.sessionTime,
    lapTime: telemetry.lapTime,
    worldX: telemetry.worldX,
    worldY: telemetry.worldY,
  };
}
