// The page's client of the shared activity store and of the daemon control:
// one function per command of the "activity-store" plugin. Each sends one
// command and hands back its answer or its error text unchanged.

import { invoke, pluginCommand } from "../platform/native";
import {
  type ActivityInput,
  buildActivityRecord,
  type DaemonStatus,
  type LapTime,
  type RaceActivityRecord,
  type RaceSession,
  type TelemetryFileRecord,
  type TelemetrySample,
} from "./activityRecords";

function command<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(pluginCommand("activity-store", name), args);
}

export const isDetector = () => command<boolean>("activity_is_detector");
export const tryBecomeDetector = () => command<boolean>("activity_try_become_detector");

export const startActivitySession = (session: RaceSession) => command<null>("activity_start_session", { session });
export const endActivitySession = (sessionId: string, endedAt = new Date().toISOString()) =>
  command<null>("activity_end_session", { sessionId, endedAt });
export const listActivitySessions = (limit = 50) => command<RaceSession[]>("activity_list_sessions", { limit });

export const upsertActivity = (activity: RaceActivityRecord) => command<null>("activity_upsert", { activity });
export const saveSharedActivity = (input: ActivityInput) => upsertActivity(buildActivityRecord(input));
export const recordSharedLap = (lap: LapTime) => command<null>("activity_record_lap", { lap });

export const initTelemetry = (sessionId: string) => command<null>("activity_init_telemetry", { sessionId });
export const pushTelemetry = (sessionId: string, sample: TelemetrySample) =>
  command<null>("activity_push_telemetry", { sessionId, sample });
export const flushLapTelemetry = (sessionId: string, lap: number) =>
  command<TelemetryFileRecord | null>("activity_flush_lap_telemetry", { sessionId, lap });
export const endTelemetry = (sessionId: string) => command<TelemetryFileRecord[]>("activity_end_telemetry", { sessionId });
export const flushActiveTelemetry = (sessionId: string) => command<number>("activity_flush_active_telemetry", { sessionId });
export const getSessionTelemetryFiles = (sessionId: string) =>
  command<TelemetryFileRecord[]>("activity_get_session_telemetry_files", { sessionId });
export const readLapTelemetry = (sessionId: string, lap: number) =>
  command<TelemetrySample[]>("activity_read_lap_telemetry", { sessionId, lap });
export const readTelemetryAtPosition = (sessionId: string, lap: number, startPct: number, endPct: number) =>
  command<TelemetrySample[]>("activity_read_telemetry_at_position", { sessionId, lap, startPct, endPct });

export const spawnDaemon = () => command<DaemonStatus>("daemon_spawn");
export const isDaemonRunning = () => command<boolean>("daemon_is_running");
export const getDaemonStatus = () => command<DaemonStatus>("daemon_get_status");

// The daemon's status, starting it first when it does not run.
export async function ensureDaemonRunning(): Promise<DaemonStatus> {
  return (await isDaemonRunning()) ? getDaemonStatus() : spawnDaemon();
}
