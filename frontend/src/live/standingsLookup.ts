// Finding cars in the live standings: the player's standing is the one of
// the player's car index, and a standing's driver is the driver record of
// the same car index.

import type { LiveDriver, LiveStanding, LiveStandings } from "./simBridgeRecords";

export function playerStandingOf(standings: LiveStandings): LiveStanding | undefined {
  return standings.playerIdx === null ? undefined : standings.standings.find((s) => s.carIdx === standings.playerIdx);
}

export function driverOf(standings: LiveStandings, carIdx: number): LiveDriver | undefined {
  return standings.drivers.find((driver) => driver.carIdx === carIdx);
}

// Positions count from 1; a standing of position 0 or less has none yet.
export function standingAt(standings: LiveStandings, position: number): LiveStanding | undefined {
  return position < 1 ? undefined : standings.standings.find((s) => s.position === position);
}

// A car that has joined but not yet been placed has position 0.
export const hasPosition = (standing: LiveStanding): boolean => standing.position >= 1;

// The placed standings within `range` positions of `position`, in list order:
// an unplaced car is nowhere near anyone, not "ahead" of the player.
export function standingsAround(standings: LiveStandings, position: number, range = 3): LiveStanding[] {
  return standings.standings.filter((s) => hasPosition(s) && Math.abs(s.position - position) <= range);
}

// The interval in seconds between two cars: the sum of the gaps ahead of
// every car from the one behind up to, but not counting, the one in front.
// Null when a car in between has no gap.
export function intervalBetween(standings: LiveStandings, one: LiveStanding, other: LiveStanding): number | null {
  const front = Math.min(one.position, other.position);
  const back = Math.max(one.position, other.position);
  let interval = 0;
  for (let position = front + 1; position <= back; position++) {
    const gap = standingAt(standings, position)?.gapAhead;
    if (typeof gap !== "number") return null;
    interval += gap;
  }
  return interval;
}
