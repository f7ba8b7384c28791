// The records of track learning: one poll of the player's car, the corners
// learned from the driver's own clean laps, and the per-lap records with one
// mini-sector per corner.

// One 500 ms poll of the player's car. Steering is negative to the left.
export interface LapSample {
  trackPct: number;
  lapDist: number;
  speedKph: number;
  brake: number;
  throttle: number;
  steering: number;
  gear: number;
  latG: number;
  lonG: number;
  sessionTime: number;
  lapTime: number;
  worldX: number;
  worldY: number;
}

export type CornerDirection = "L" | "R";

export interface TrackCorner {
  number: number;
  label: string;
  // Where the braking zone starts; both names carry the same value.
  brakePoint: number;
  entryPct: number;
  apexPct: number;
  exitPct: number;
  refBrakeSpeed: number;
  refApexSpeed: number;
  refExitSpeed: number;
  refBrakePressure: number;
  refThrottlePoint: number;
  refApexGear: number;
  direction: CornerDirection;
  severity: number;
  bestMiniSectorTime: number | null;
}

export interface CornerSector {
  corner: string;
  cornerNumber: number;
  time: number;
  deltaToBest: number;
  apexSpeed: number;
  exitSpeed: number;
  brakeSpeed: number;
}

export interface LapRecord {
  lapNumber: number;
  lapTime: number;
  deltaToBest: number;
  isPersonalBest: boolean;
  cornerSectors: CornerSector[];
  timestamp: number;
}

export interface TrackMap {
  trackName: string;
  trackLength: number;
  corners: TrackCorner[];
  lapsRecorded: number;
  bestLapTime: number | null;
  isLearned: boolean;
  updatedAt: number;
}

export interface MiniSector {
  corner: string;
  brakeSpeed: number;
  apexSpeed: number;
  exitSpeed: number;
  miniSectorTime: number | null;
  direction: CornerDirection;
}
