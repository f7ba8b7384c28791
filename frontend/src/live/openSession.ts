// The driving session the collector has open: what it was opened with, the
// laps handled so far, and the values the activity detection compares each
// poll against. A new one is made for every session, so nothing of one
// session's detection carries into the next.

import type { LiveSession, LiveStandings } from "./simBridgeRecords";

export interface SessionConditions {
  ambientTemp: number;
  trackTemp: number;
  subsessionId?: number;
}

export class OpenSession {
  readonly id = crypto.randomUUID();
  readonly car: string;
  readonly conditions: string;

  // Lap times in the order handled, and the best of them.
  readonly lapTimes: number[] = [];
  bestLapTime: number | null = null;
  // A lap is handled once: the event and the poll both report it, and two
  // laps may well have the same time. Null until the first lap, so lap 0
  // counts too.
  lastHandledLapNumber: number | null = null;
  lastCompetitorUpdate = 0;

  // Opened in the shared activity store by this instance.
  sharedSessionOwned = false;
  // Its end is being written: a lap that comes in now is not added.
  ending = false;

  // Seen by the previous detection.
  lastPlayerIncidents: number;
  lastSpeed = 0;
  lastPitState = false;
  lastFlag: string;
  lastAmbientTemp: number | null;
  lastTrackTemp: number | null;
  lastActivitySessionTime = 0;
  readonly previousPositions = new Map<number, number>();
  halfwayMilestoneSent = false;
  finalLapsMilestoneSent = false;

  constructor(
    readonly simulator: string,
    readonly track: string,
    readonly sessionType: string,
    readonly startTime: number,
    readonly subsessionId: number | null,
    session: LiveSession,
    standings: LiveStandings | null,
    // Laps of this simulator session that a run before this one recorded.
    readonly lapsRecordedEarlier: ReadonlySet<number> = new Set(),
  ) {
    const player = standings?.drivers.find((driver) => driver.isPlayer);
    this.car = player?.car.name ?? "Unknown";
    this.lastPlayerIncidents = player?.license.incidents ?? 0;
    this.lastFlag = session.flag;
    this.lastAmbientTemp = session.weather?.ambientTemp ?? null;
    this.lastTrackTemp = session.weather?.trackTemp ?? null;
    this.conditions = conditionsText(session, subsessionId);
  }

  get key(): string {
    return sessionKey(this.simulator, this.track, this.sessionType);
  }

  totals(): { totalLaps: number; bestLapTime: number | null; averageLapTime: number | null } {
    const laps = this.lapTimes;
    return {
      totalLaps: laps.length,
      bestLapTime: laps.length === 0 ? null : Math.min(...laps),
      averageLapTime: laps.length === 0 ? null : laps.reduce((sum, t) => sum + t, 0) / laps.length,
    };
  }
}

// One session per simulator, track and session type.
export function sessionKey(simulator: string, track: string, sessionType: string): string {
  return `${simulator}-${track}-${sessionType}`;
}

// The JSON text of the session's weather and iRacing subsession.
export function conditionsText(session: LiveSession, subsessionId: number | null): string {
  const conditions: Partial<SessionConditions> = { ambientTemp: session.weather?.ambientTemp, trackTemp: session.weather?.trackTemp };
  if (subsessionId !== null) conditions.subsessionId = subsessionId;
  return JSON.stringify(conditions);
}
