// Records of the application's session database as they cross the command
// boundary (camelCase keys, times in milliseconds since the epoch).

export interface Session {
  id: string;
  sim: string;
  trackName: string;
  carName: string;
  sessionType: string;
  startedAt: number;
  endedAt: number | null;
  totalLaps: number;
  bestLapTime: number | null;
  averageLapTime: number | null;
  conditions: string | null;
}

export interface Lap {
  id: string;
  sessionId: string;
  lapNumber: number;
  lapTime: number;
  sectors: string | null;
  valid: boolean;
  fuelUsed: number | null;
  tireWear: number | null;
  recordedAt: number;
}

export type EventSeverity = "info" | "warning" | "critical";

export interface ActivityEvent {
  id: string;
  sessionId: string;
  lapNumber: number;
  trackPct: number;
  eventType: string;
  severity: EventSeverity;
  description: string;
  contextJson: string;
  recordedAt: number;
}

export interface SessionCompetitor {
  id: string;
  sessionId: string;
  driverId: string;
  driverName: string;
  carIdx: number;
  carName: string;
  carClass: string | null;
  carNumber: string | null;
  teamName: string | null;
  country: string | null;
  isPlayer: boolean;
  finalPosition: number | null;
  classPosition: number | null;
  bestLapTime: number | null;
  lastLapTime: number | null;
  lapsCompleted: number;
  incidents: number | null;
  irating: number | null;
  safetyRating: number | null;
  licenseLevel: string | null;
  recordedAt: number;
}

export interface Incident {
  id: string;
  sessionId: string;
  lapNumber: number;
  incidentType: string;
  involvedDriver: string | null;
  trackPosition: number | null;
  recordedAt: number;
}

export interface TrackStats {
  trackName: string;
  totalSessions: number;
  totalLaps: number;
  bestLapTime: number | null;
  averageLapTime: number | null;
  mostUsedCar: string | null;
}

export interface SchemaColumnInfo {
  name: string;
  dataType: string;
  description: string;
}

export interface SchemaTableInfo {
  tableName: string;
  description: string;
  columns: SchemaColumnInfo[];
  exampleQueries: string[];
}

export type QueryCell = null | number | string;

export interface QueryResult {
  columns: string[];
  rows: QueryCell[][];
  rowCount: number;
  truncated: boolean;
}

// Records of the database's own definition that the page passes through unread.
export type StandingsSnapshot = Record<string, unknown>;
export type TelemetrySnapshot = Record<string, unknown>;
export type ChatMessage = Record<string, unknown>;
