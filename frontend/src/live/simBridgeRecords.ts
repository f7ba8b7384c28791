// The records of the live simulator data interface as the native `sim-bridge`
// plugin answers them. Times, gaps and lap times are seconds, speeds km/h,
// temperatures degrees Celsius, lengths metres, `trackPct` the fraction 0..1
// of the lap. A value the simulator does not give is null.

export interface LiveSimEntry {
  simulator: string; // "iracing", "acc", "lmu", …
  connected: boolean;
  // Only when that simulator cannot be read. The plugin writes null for
  // none; the client leaves such a key out (see getAvailableSims).
  error?: string;
}

export interface LiveTrack {
  name: string;
  length: number;
  turns: number | null;
}

export interface LiveWeather {
  ambientTemp: number;
  trackTemp: number;
  humidity: number; // percent
  windSpeed: number; // m/s
}

export interface LiveSession {
  sessionType: string; // exactly "Race" in a race
  track: LiveTrack;
  weather: LiveWeather;
  timeRemaining: number | null;
  lapsTotal: number; // 0: not lap-limited
  lapsCompleted: number;
  flag: string; // "green", "yellow", "red", "fullCourseYellow", …; empty when none is shown
  carCount: number;
}

export interface LiveTelemetry {
  speedKph: number;
  speedMph: number;
  rpm: number;
  gear: number; // -1 reverse, 0 neutral
  throttle: number; // 0..1
  brake: number; // 0..1
  steering: number; // -1 full left .. 1 full right
  fuelLiters: number;
  fuelCapacity: number;
  fuelPerLap: number | null;
  lap: number;
  lapTime: number; // of the lap in progress
  lastLapTime: number | null; // the lap-completed event's lapTime, to the bit
  bestLapTime: number | null;
  lapDeltaBest: number | null; // negative: faster
  trackPct: number;
  lapDist: number;
  sessionTime: number;
  worldX: number;
  worldY: number;
  latG: number;
  lonG: number;
  inPits: boolean; // in the pit box
  onPitRoad: boolean;
  absActive: boolean;
  tcActive: boolean;
  lapInvalid: boolean;
}

export interface TireTemps {
  left: number;
  middle: number;
  right: number;
}

export interface ExtendedLiveTelemetry extends LiveTelemetry {
  clutch: number; // 0 released .. 1 pressed
  rpmMax: number;
  trackLength: number;
  waterTemp: number | null;
  oilTemp: number | null;
  // Passed on unread.
  tires: { lf: TireTemps; rf: TireTemps; lr: TireTemps; rr: TireTemps } | null;
  brakeTemps: unknown;
}

export interface LiveStanding {
  carIdx: number;
  position: number; // from 1; 0 or less: none yet
  positionInClass: number;
  lap: number;
  lapsCompleted: number;
  lastLapTime: number | null;
  bestLapTime: number | null;
  gapToLeader: number | null;
  gapAhead: number | null; // interval to the car in front, at least 0
  gapBehind: number | null; // interval to the car behind, at least 0
  inPits: boolean;
  trackPct: number;
  speed: number;
}

export interface LiveCar {
  id: number | null;
  name: string;
  class: string;
  number: string;
  isPaceCar: boolean;
}

export interface LiveLicense {
  incidents: number;
  incidentsMax: number; // 0: no limit
  skillRating: number;
  safetyRating: number | null;
  level: string;
}

export interface LiveDriver {
  carIdx: number;
  id: string;
  name: string;
  team: string | null;
  isPlayer: boolean;
  isSpectator: boolean;
  car: LiveCar;
  license: LiveLicense;
}

export interface LiveStandings {
  playerIdx: number | null;
  standings: LiveStanding[]; // by position
  drivers: LiveDriver[];
}

export interface LiveExtras {
  sim: string; // "iracing" or "i_racing", in any case, for iRacing
  subsessionId: number | null;
}

// The payload of "sim-bridge://lap-completed".
export interface LapCompleted {
  lapNumber: number;
  lapTime: number;
  sectors: number[]; // empty when not every sector was seen
}
