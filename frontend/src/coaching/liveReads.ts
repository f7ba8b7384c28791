// Interim reads of the simulator's live data that coaching needs, until the
// page's typed sim-bridge client is on this branch; only the fields read here.

import { invoke, pluginCommand } from "../platform/native";

export interface LiveTelemetry {
  fuelLiters: number;
  fuelPerLap: number | null;
  lastLapTime: number | null;
}

export interface LiveSession {
  timeRemaining: number | null;
  lapsTotal: number;
  lapsCompleted: number;
}

export interface LiveStanding {
  carIdx: number;
  position: number;
  gapAhead: number | null;
  lastLapTime: number | null;
  bestLapTime: number | null;
}

export interface LiveDriver {
  carIdx: number;
  id: string;
  name: string;
  isPlayer: boolean;
  car: { name: string };
}

export interface LiveStandings {
  playerIdx: number | null;
  standings: LiveStanding[];
  drivers: LiveDriver[];
}

const read = <T>(command: string) => invoke<T>(pluginCommand("sim-bridge", command));

export const getTelemetry = () => read<LiveTelemetry>("get_telemetry");
export const getSession = () => read<LiveSession>("get_session");
export const getStandings = () => read<LiveStandings>("get_standings");
