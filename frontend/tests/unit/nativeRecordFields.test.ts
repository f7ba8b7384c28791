// The page's record types against the native side's field lists: the
// fixture is written by the native test page_record_fields_test from the
// records' own field lists. Each literal below is typed by the page's type,
// so the type checker holds it to exactly the type's keys and to how the
// type takes each of them; the test then holds it to the native fields.
// A field the native side may leave out or send as null ("optional",
// "omittedWhenAbsent") must be one the page's type lets be missing.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { DaemonStatus, LapTime, RaceActivityRecord, RaceSession, TelemetryFileRecord, TelemetrySample } from "../../src/live/activityRecords";
import type {
  ActivityEvent,
  Incident,
  Lap,
  QueryResult,
  SchemaColumnInfo,
  SchemaTableInfo,
  Session,
  SessionCompetitor,
  TrackStats,
} from "../../src/live/sessionDatabaseRecords";

type NativePresence = "required" | "optional" | "omittedWhenAbsent" | "defaultWhenAbsent";
type NativeFields = Record<string, Record<string, Record<string, NativePresence>>>;
const native = JSON.parse(readFileSync(join(import.meta.dirname, "../fixtures/nativeRecordFields.json"), "utf8")) as NativeFields;

// How a type takes each of its named keys: always there, or possibly missing (absent or null).
type Presence<T> = { [K in keyof T as string extends K ? never : K]-?: undefined extends T[K] ? "mayBeMissing" : null extends T[K] ? "mayBeMissing" : "always" };
type PagePresence = "always" | "mayBeMissing";

const pagePresenceOf = (fields: Record<string, NativePresence>): Record<string, PagePresence> =>
  Object.fromEntries(
    Object.entries(fields).map(([key, presence]) => [key, presence === "optional" || presence === "omittedWhenAbsent" ? "mayBeMissing" : "always"]),
  );

const raceSession: Presence<RaceSession> = {
  id: "always",
  sim: "always",
  trackName: "always",
  trackLength: "mayBeMissing",
  sessionType: "always",
  carName: "mayBeMissing",
  startedAt: "always",
  source: "always",
  metadata: "mayBeMissing",
  trackConfig: "mayBeMissing",
  trackDisplayName: "mayBeMissing",
  trackConfigDisplayName: "mayBeMissing",
  carClass: "mayBeMissing",
  seriesName: "mayBeMissing",
  endedAt: "mayBeMissing",
};
const raceActivityRecord: Presence<RaceActivityRecord> = {
  id: "always",
  sessionId: "always",
  category: "always",
  activityType: "always",
  timestamp: "always",
  sessionTime: "always",
  lap: "always",
  trackPosition: "mayBeMissing",
  replayFrame: "mayBeMissing",
  description: "always",
  importance: "always",
  involvesPlayer: "always",
  source: "always",
  data: "always",
};
const lapTime: Presence<LapTime> = {
  id: "always",
  sessionId: "always",
  lapNumber: "always",
  lapTime: "mayBeMissing",
  sector1: "mayBeMissing",
  sector2: "mayBeMissing",
  sector3: "mayBeMissing",
  isValid: "always",
  position: "mayBeMissing",
  classPosition: "mayBeMissing",
  fuelAtStart: "mayBeMissing",
  tireCompound: "mayBeMissing",
  pitted: "always",
  isOutLap: "always",
  incidentCount: "always",
  flags: "mayBeMissing",
  replayFrameStart: "mayBeMissing",
  replayFrameEnd: "mayBeMissing",
  completedAt: "mayBeMissing",
  metadata: "mayBeMissing",
};
const telemetrySample: Presence<TelemetrySample> = {
  sessionTime: "always",
  trackPct: "always",
  lap: "always",
  replayFrame: "always",
  throttle: "always",
  brake: "always",
  clutch: "always",
  steering: "always",
  gear: "always",
  speedKmh: "always",
  rpm: "always",
  fuelDl: "always",
  worldX: "always",
  worldY: "always",
  latG: "always",
  lonG: "always",
  tireTempAvg: "always",
  flags: "always",
};
// The page reads only these of a telemetry file's fields.
const telemetryFileRecord: Presence<TelemetryFileRecord> = {
  lap: "mayBeMissing",
  sampleCount: "always",
  fileSize: "always",
  startTime: "always",
  endTime: "always",
};
const daemonStatus: Presence<DaemonStatus> = { running: "always", pid: "mayBeMissing", executablePath: "mayBeMissing" };

const session: Presence<Session> = {
  id: "always",
  sim: "always",
  trackName: "always",
  carName: "always",
  sessionType: "always",
  startedAt: "always",
  endedAt: "mayBeMissing",
  totalLaps: "always",
  bestLapTime: "mayBeMissing",
  averageLapTime: "mayBeMissing",
  conditions: "mayBeMissing",
};
const lap: Presence<Lap> = {
  id: "always",
  sessionId: "always",
  lapNumber: "always",
  lapTime: "always",
  sectors: "mayBeMissing",
  valid: "always",
  fuelUsed: "mayBeMissing",
  tireWear: "mayBeMissing",
  recordedAt: "always",
};
const activityEvent: Presence<ActivityEvent> = {
  id: "always",
  sessionId: "always",
  lapNumber: "always",
  trackPct: "always",
  eventType: "always",
  severity: "always",
  description: "always",
  contextJson: "always",
  recordedAt: "always",
};
const sessionCompetitor: Presence<SessionCompetitor> = {
  id: "always",
  sessionId: "always",
  driverId: "always",
  driverName: "always",
  carIdx: "always",
  carName: "always",
  carClass: "mayBeMissing",
  carNumber: "mayBeMissing",
  teamName: "mayBeMissing",
  country: "mayBeMissing",
  isPlayer: "always",
  finalPosition: "mayBeMissing",
  classPosition: "mayBeMissing",
  bestLapTime: "mayBeMissing",
  lastLapTime: "mayBeMissing",
  lapsCompleted: "always",
  incidents: "mayBeMissing",
  irating: "mayBeMissing",
  safetyRating: "mayBeMissing",
  licenseLevel: "mayBeMissing",
  recordedAt: "always",
};
const incident: Presence<Incident> = {
  id: "always",
  sessionId: "always",
  lapNumber: "always",
  incidentType: "always",
  involvedDriver: "mayBeMissing",
  trackPosition: "mayBeMissing",
  recordedAt: "always",
};
const trackStats: Presence<TrackStats> = {
  trackName: "always",
  totalSessions: "always",
  totalLaps: "always",
  bestLapTime: "mayBeMissing",
  averageLapTime: "mayBeMissing",
  mostUsedCar: "mayBeMissing",
};
const schemaColumnInfo: Presence<SchemaColumnInfo> = { name: "always", dataType: "always", description: "always" };
const schemaTableInfo: Presence<SchemaTableInfo> = { tableName: "always", description: "always", columns: "always", exampleQueries: "always" };
const queryResult: Presence<QueryResult> = { columns: "always", rows: "always", rowCount: "always", truncated: "always" };

describe("the page's record types", () => {
  const whole: [string, string, Record<string, PagePresence>][] = [
    ["activityStore", "RaceSession", raceSession],
    ["activityStore", "RaceActivityRecord", raceActivityRecord],
    ["activityStore", "LapTime", lapTime],
    ["activityStore", "TelemetrySample", telemetrySample],
    ["activityStore", "DaemonStatus", daemonStatus],
    ["sessionDatabase", "Session", session],
    ["sessionDatabase", "Lap", lap],
    ["sessionDatabase", "ActivityEvent", activityEvent],
    ["sessionDatabase", "SessionCompetitor", sessionCompetitor],
    ["sessionDatabase", "Incident", incident],
    ["sessionDatabase", "TrackStats", trackStats],
    ["sessionDatabase", "SchemaColumnInfo", schemaColumnInfo],
    ["sessionDatabase", "SchemaTableInfo", schemaTableInfo],
    ["sessionDatabase", "QueryResult", queryResult],
  ];
  it.each(whole)("%s %s has exactly the native fields, missing only where the native side may leave one out", (group, name, page) => {
    expect(native[group]?.[name]).toBeDefined();
    expect(page).toEqual(pagePresenceOf(native[group][name]));
  });

  it("take the telemetry file's fields the page reads as the native side gives them", () => {
    const fields = pagePresenceOf(native.activityStore.TelemetryFileRecord);
    for (const [key, presence] of Object.entries(telemetryFileRecord)) expect([key, fields[key]]).toEqual([key, presence]);
  });
});
