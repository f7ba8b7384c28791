// Records of the shared activity store as the page sends and reads them, and
// the three builders that shape them the way the store expects: the page's
// activity id, the activity record and the packed telemetry sample.

export interface RaceSession {
  id: string;
  sim: string;
  trackName: string;
  trackLength?: number;
  sessionType: string;
  carName?: string;
  startedAt: string;
  source: string;
  metadata?: string;
  trackConfig?: string | null;
  trackDisplayName?: string | null;
  trackConfigDisplayName?: string | null;
  carClass?: string | null;
  seriesName?: string | null;
  endedAt?: string | null;
}

export interface RaceActivityRecord {
  id: string;
  sessionId: string;
  category: string;
  activityType: string;
  timestamp: number;
  sessionTime: number;
  lap: number;
  trackPosition: number | null;
  replayFrame: number | null;
  description: string;
  importance: number;
  involvesPlayer: boolean;
  source: string;
  data: string;
}

export interface LapTime {
  id: string;
  sessionId: string;
  lapNumber: number;
  lapTime: number | null;
  sector1: number | null;
  sector2: number | null;
  sector3: number | null;
  isValid: boolean;
  position: number | null;
  classPosition: number | null;
  fuelAtStart: number | null;
  tireCompound: string | null;
  pitted: boolean;
  isOutLap: boolean;
  incidentCount: number;
  flags: number | null;
  replayFrameStart: number | null;
  replayFrameEnd: number | null;
  completedAt: string | null;
  metadata: string | null;
}

// Each field within its stored width (see packTelemetrySample).
export interface TelemetrySample {
  sessionTime: number;
  trackPct: number;
  lap: number;
  replayFrame: number;
  throttle: number;
  brake: number;
  clutch: number;
  steering: number;
  gear: number;
  speedKmh: number;
  rpm: number;
  fuelDl: number;
  worldX: number;
  worldY: number;
  latG: number;
  lonG: number;
  tireTempAvg: number;
  flags: number;
}

export interface TelemetryFileRecord {
  lap: number | null; // none for the files of a session's unfinished laps
  sampleCount: number;
  fileSize: number;
  startTime: number;
  endTime: number;
  [other: string]: unknown;
}

export interface DaemonStatus {
  running: boolean;
  pid: number | null;
  executablePath: string | null;
}

export interface ActivityInput {
  sessionId: string;
  category: string;
  activityType: string;
  description: string;
  timestamp?: number | null;
  sessionTime?: number | null;
  lap?: number | null;
  trackPosition?: number | null;
  replayFrame?: number | null;
  importance?: number | null;
  involvesPlayer?: boolean | null;
  data?: unknown;
}

export interface TelemetryReading {
  sessionTime: number;
  trackPct: number;
  lap: number;
  throttle: number;
  brake: number;
  clutch: number;
  steering: number;
  gear: number;
  speedKph: number;
  rpm: number;
  fuelLiters: number;
  replayFrame?: number;
  worldX?: number;
  worldY?: number;
  latG?: number;
  lonG?: number;
  tireTempAvg?: number;
  onTrack?: boolean;
  inPits?: boolean;
  yellowFlag?: boolean;
  absActive?: boolean;
  tcActive?: boolean;
  drsActive?: boolean;
  pitLimiter?: boolean;
  lapInvalid?: boolean;
}

// The same activity detected again within the same tenth of a second of
// session time gets the same id, so the store's upsert keeps one row for it.
export function generateActivityId(
  sessionId: string,
  category: string,
  activityType: string,
  sessionTime: number,
  lap: number,
): string {
  const t = Math.round(sessionTime * 10) / 10;
  const key = [sessionId, category, activityType, String(t), String(lap)].join(":");
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (Math.imul(31, h) + key.charCodeAt(i)) | 0;
  return `act_${Math.abs(h).toString(36)}_${t.toFixed(1)}`;
}

export function generateFallbackActivityId(): string {
  return `act_${Date.now()}_${Math.random().toString(36).slice(2, 9)}`;
}

const given = <T>(value: T | null | undefined): value is T => value !== undefined && value !== null;

export function buildActivityRecord(input: ActivityInput): RaceActivityRecord {
  const id =
    given(input.sessionTime) && given(input.lap)
      ? generateActivityId(input.sessionId, input.category, input.activityType, input.sessionTime, input.lap)
      : generateFallbackActivityId();
  return {
    id,
    sessionId: input.sessionId,
    category: input.category,
    activityType: input.activityType,
    timestamp: given(input.timestamp) ? input.timestamp : Date.now(),
    sessionTime: given(input.sessionTime) ? input.sessionTime : 0,
    lap: given(input.lap) ? input.lap : 0,
    trackPosition: given(input.trackPosition) ? input.trackPosition : null,
    replayFrame: given(input.replayFrame) ? input.replayFrame : null,
    description: input.description,
    importance: given(input.importance) ? input.importance : 1,
    involvesPlayer: given(input.involvesPlayer) ? input.involvesPlayer : false,
    source: "skimla",
    data: given(input.data) ? JSON.stringify(input.data) : "{}",
  };
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

// Flag bits of a packed sample.
export const telemetryFlags = {
  onTrack: 1,
  inPits: 2,
  yellowFlag: 4,
  absActive: 8,
  tcActive: 16,
  drsActive: 32,
  pitLimiter: 64,
  lapInvalid: 128,
} as const;

// One reading in the stored units. The store refuses a value outside its
// field's width and the whole sample with it, so accelerations (a crash spike
// passes 12.7 g) and the lap counter are held within their widths.
export function packTelemetrySample(reading: TelemetryReading): TelemetrySample {
  const unit = (value: number) => Math.round(clamp(value, 0, 1) * 255);
  const tenthsOfG = (g: number | undefined) => clamp(Math.round((g ?? 0) * 10), -127, 127);
  let flags = reading.onTrack === false ? 0 : telemetryFlags.onTrack;
  for (const name of ["inPits", "yellowFlag", "absActive", "tcActive", "drsActive", "pitLimiter", "lapInvalid"] as const)
    if (reading[name]) flags |= telemetryFlags[name];
  return {
    sessionTime: reading.sessionTime,
    trackPct: reading.trackPct,
    lap: clamp(reading.lap, 0, 65535),
    replayFrame: reading.replayFrame ?? 0,
    throttle: unit(reading.throttle),
    brake: unit(reading.brake),
    clutch: unit(reading.clutch),
    steering: Math.round(clamp(reading.steering, -1, 1) * 127),
    gear: reading.gear,
    speedKmh: Math.round(reading.speedKph),
    rpm: Math.round(reading.rpm),
    fuelDl: Math.round(reading.fuelLiters * 10),
    worldX: reading.worldX ?? 0,
    worldY: reading.worldY ?? 0,
    latG: tenthsOfG(reading.latG),
    lonG: tenthsOfG(reading.lonG),
    tireTempAvg: Math.round(Math.max(0, (reading.tireTempAvg ?? 80) - 50)),
    flags,
  };
}
