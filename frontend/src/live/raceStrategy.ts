// The race's fuel and distance as the coaching engine hears of them at each
// poll of a race: fuel for fewer than three laps, a pit window when the fuel
// does not reach the flag, and the halfway and final-laps milestones, each of
// those once a session. Outside a race, or before the simulator knows the
// fuel used per lap, nothing is said.

import type { CoachingEngine } from "../coaching/coachingEngine";
import type { OpenSession } from "./openSession";
import type { LiveSession, LiveTelemetry } from "./simBridgeRecords";

const FUEL_CRITICAL_LAPS = 3;
const FINAL_LAPS = 5;

// Laps still to drive in a lap-limited race; none in any other.
export function estimateLapsRemaining(session: LiveSession, telemetry: LiveTelemetry): number | null {
  if (!(session.lapsTotal > 0)) return null;
  const lapsDone = Math.max(session.lapsCompleted ?? 0, Math.max(0, telemetry.lap - 1));
  return Math.max(0, session.lapsTotal - lapsDone);
}

export function reportRaceStrategy(open: OpenSession, session: LiveSession, telemetry: LiveTelemetry, coaching: CoachingEngine): void {
  const fuel = telemetry.fuelLiters;
  const fuelPerLap = telemetry.fuelPerLap;
  if (session.sessionType !== "Race" || fuelPerLap === null || !(fuelPerLap > 0) || fuel === null || fuel === undefined) return;
  const fuelLaps = fuel / fuelPerLap;
  // Every such poll: the engine keeps repeats apart.
  if (fuelLaps > 0 && fuelLaps < FUEL_CRITICAL_LAPS) coaching.onFuelCritical(fuelLaps);
  const lapsRemaining = estimateLapsRemaining(session, telemetry);
  if (lapsRemaining === null) return;
  const lap = telemetry.lap;
  if (fuelLaps + 1 < lapsRemaining) coaching.onPitWindowOpen(lapsRemaining, fuelLaps, { lap, fuelLapsRemaining: fuelLaps, fuel, fuelPerLap });
  const lapsDone = Math.max(0, session.lapsTotal - lapsRemaining);
  if (!open.halfwayMilestoneSent && lapsDone >= Math.ceil(session.lapsTotal / 2)) {
    coaching.onRaceMilestone("halfway_point", lapsRemaining, { lap, lapsRemaining });
    open.halfwayMilestoneSent = true;
  }
  if (!open.finalLapsMilestoneSent && lapsRemaining <= FINAL_LAPS) {
    coaching.onRaceMilestone("final_laps", lapsRemaining, { lap, lapsRemaining });
    open.finalLapsMilestoneSent = true;
  }
}
