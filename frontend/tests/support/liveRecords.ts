// Live simulator records for tool tests: a whole record with plausible
// values, changed where a case needs it.
import type { LiveDriver, LiveSession, LiveStanding, LiveStandings, LiveTelemetry } from "../../src/live/simBridgeRecords";

export function telemetry(changes: Partial<LiveTelemetry> = {}): LiveTelemetry {
  return {
    speedKph: 212.4,
    speedMph: 131.98,
    rpm: 7450,
    gear: 5,
    throttle: 0.874,
    brake: 0,
    steering: -0.05,
    fuelLiters: 42.26,
    fuelCapacity: 110,
    fuelPerLap: 2.75,
    lap: 8,
    lapTime: 47.2,
    lastLapTime: 92.456,
    bestLapTime: 91.873,
    lapDeltaBest: 0.41,
    trackPct: 0.4567,
    lapDist: 3150,
    sessionTime: 812.5,
    worldX: 0,
    worldY: 0,
    latG: 1.2,
    lonG: -0.3,
    inPits: false,
    onPitRoad: false,
    absActive: false,
    tcActive: true,
    lapInvalid: false,
    ...changes,
  };
}

export function session(changes: Partial<LiveSession> = {}): LiveSession {
  return {
    sessionType: "Race",
    track: { name: "Spa-Francorchamps", length: 7004, turns: 19 },
    weather: { ambientTemp: 21, trackTemp: 33.5, humidity: 55, windSpeed: 2.1 },
    timeRemaining: 1800,
    lapsTotal: 20,
    lapsCompleted: 8,
    flag: "green",
    carCount: 6,
    ...changes,
  };
}

export interface Car {
  name: string;
  position: number;
  gapAhead?: number | null;
  gapToLeader?: number | null;
  best?: number | null;
  last?: number | null;
  car?: string;
  lapsCompleted?: number;
  inPits?: boolean;
}

// One standing and driver per car, car index = list index; the player is `playerIdx`.
export function standings(cars: Car[], playerIdx: number | null): LiveStandings {
  const rows: LiveStanding[] = cars.map((car, carIdx) => ({
    carIdx,
    position: car.position,
    positionInClass: car.position,
    lap: 8,
    lapsCompleted: car.lapsCompleted ?? 7,
    lastLapTime: car.last ?? null,
    bestLapTime: car.best ?? null,
    gapToLeader: car.gapToLeader ?? null,
    gapAhead: car.gapAhead ?? null,
    gapBehind: null,
    inPits: car.inPits ?? false,
    trackPct: 0.5,
    speed: 200,
  }));
  const drivers: LiveDriver[] = cars.map((car, carIdx) => ({
    carIdx,
    id: String(1000 + carIdx),
    name: car.name,
    team: null,
    isPlayer: carIdx === playerIdx,
    isSpectator: false,
    car: { id: 100 + carIdx, name: car.car ?? "Porsche 911 GT3 R", class: "GT3", number: String(carIdx + 1), isPaceCar: false },
    license: { incidents: 0, incidentsMax: 0, skillRating: 2500, safetyRating: 3.2, level: "A" },
  }));
  return { playerIdx, standings: rows, drivers };
}
