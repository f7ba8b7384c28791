// The laps that runs before this one (the program closed and started again,
// or the page reloaded, while the simulator drove on) recorded of the
// simulator session a new session is opened for. Such a run's session is one
// of the same simulator, track, session type and iRacing subsession that
// began after the simulator's session did: the simulator's session time says
// how long that has been. Without telemetry nothing is judged.
//
// A failed read counts as no earlier laps: a lap recorded twice is better
// than one not recorded.

import type { SessionDatabase } from "./sessionDatabase";
import type { LiveSession, LiveTelemetry } from "./simBridgeRecords";

export interface SimulatorSession {
  simulator: string;
  session: LiveSession;
  subsessionId: number | null;
  telemetry: LiveTelemetry | null;
  now: number;
}

// The session time and the wall clock part by this much at most.
const clockSlackMs = 30_000;
const sessionsLookedAt = 5;
// The newest laps are those the simulator can still show.
const lapsLookedAt = 100;
const sessionIdForm = /^[0-9A-Za-z-]+$/;

function subsessionOf(conditions: string | null): number | null {
  try {
    const parsed = JSON.parse(conditions ?? "{}") as { subsessionId?: unknown };
    return typeof parsed.subsessionId === "number" ? parsed.subsessionId : null;
  } catch {
    return null;
  }
}

export async function lapsRecordedEarlier(
  database: Pick<SessionDatabase, "getSessionsByTrack" | "query">,
  { simulator, session, subsessionId, telemetry, now }: SimulatorSession,
): Promise<Set<number>> {
  if (!telemetry || !(telemetry.sessionTime > 0)) return new Set();
  const simulatorSessionBegan = now - telemetry.sessionTime * 1000 - clockSlackMs;
  try {
    const earlier = (await database.getSessionsByTrack(session.track.name, sessionsLookedAt)).filter(
      (row) =>
        row.sim === simulator &&
        row.trackName === session.track.name &&
        row.sessionType === session.sessionType &&
        subsessionOf(row.conditions) === subsessionId &&
        row.startedAt >= simulatorSessionBegan &&
        sessionIdForm.test(row.id),
    );
    if (earlier.length === 0) return new Set();
    const ids = earlier.map((row) => `'${row.id}'`).join(", ");
    const laps = await database.query(
      `SELECT lap_number FROM laps WHERE session_id IN (${ids}) ORDER BY lap_number DESC LIMIT ${lapsLookedAt}`,
      lapsLookedAt,
    );
    return new Set(laps.rows.map(([lapNumber]) => Number(lapNumber)));
  } catch {
    return new Set();
  }
}
