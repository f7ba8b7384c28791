// The fuel estimate both fuel tools share: litres a lap and the laps still to
// cover, from the player's telemetry and the session.

import type { LiveSession, LiveTelemetry } from "../../../live/simBridgeRecords";

// Assumed when the simulator gives no consumption yet.
export const ASSUMED_FUEL_PER_LAP = 3;
// Planned when neither laps nor time left tell the distance.
export const ASSUMED_TARGET_LAPS = 10;

export function fuelPerLapOf(telemetry: LiveTelemetry): number {
  return telemetry.fuelPerLap ?? ASSUMED_FUEL_PER_LAP;
}

// The laps to cover: the caller's target when given and not 0; else the laps
// left of a lap-limited race; else the time left over the last lap's time,
// rounded up; else the assumed distance.
export function targetLapsOf(telemetry: LiveTelemetry, session: LiveSession, requested?: unknown): number {
  if (typeof requested === "number" && requested !== 0) return requested;
  if (session.lapsTotal) return session.lapsTotal - session.lapsCompleted;
  if (session.timeRemaining && telemetry.lastLapTime) return Math.ceil(session.timeRemaining / telemetry.lastLapTime);
  return ASSUMED_TARGET_LAPS;
}
