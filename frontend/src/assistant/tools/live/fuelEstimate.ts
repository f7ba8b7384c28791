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

// True while the simulator has measured no use yet and the figure is ours.
export const fuelPerLapIsAssumed = (telemetry: LiveTelemetry): boolean => telemetry.fuelPerLap == null;

// Said after every recommendation made from the assumed use, so the model
// does not hand the driver a guess as a measurement.
export const assumedFuelUseNote = ` Fuel use per lap is assumed at ${ASSUMED_FUEL_PER_LAP}L: an estimate until a lap has been measured.`;

// What one stop can add of the fuel still needed: no more than the tank takes
// when its capacity is known (0 when the simulator does not tell it), and
// what is left over for another stop.
export function refuelWithinTank(needed: number, current: number, capacity: number): { added: number; leftOver: number } {
  if (capacity <= 0) return { added: needed, leftOver: 0 };
  const room = Math.max(0, capacity - current);
  return needed > room ? { added: room, leftOver: needed - room } : { added: needed, leftOver: 0 };
}

// The stop advice of both fuel tools: "~" marks the rougher figure of the
// quick tool. A stop that cannot take it all says another one is needed.
export function pitStopAdvice(needed: number, current: number, capacity: number, about: "" | "~"): string {
  const { added, leftOver } = refuelWithinTank(needed, current, capacity);
  // Tenths first, so float noise (40.4 − 25.4) does not round a litre up.
  const litresUp = (value: number) => Math.ceil(Math.round(value * 10) / 10);
  const rest = `another stop is needed for the remaining ${about}${litresUp(leftOver)}L.`;
  const unit = about === "~" ? "L" : "L of fuel";
  if (leftOver === 0) return `Pit stop needed. Add ${about}${litresUp(added)}${unit}.`;
  // Rounded down: the advice never exceeds what the tank takes.
  const fill = Math.floor(Math.round(added * 10) / 10);
  if (fill === 0) return `The tank is full; ${rest}`;
  return `Pit stop needed. Add ${about}${fill}${unit} to fill the tank; ${rest}`;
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
