// The page's client of the session database: one method per `session_db_`
// command. Each sends one command and hands back its answer or error text
// unchanged; only `initialize` remembers its success, so that a failed
// opening is tried again by the next call.

import { invoke } from "../platform/native";
import type {
  ActivityEvent,
  ChatMessage,
  Incident,
  Lap,
  QueryResult,
  SchemaTableInfo,
  Session,
  SessionCompetitor,
  StandingsSnapshot,
  TelemetrySnapshot,
  TrackStats,
} from "./sessionDatabaseRecords";

export class SessionDatabase {
  private initialized = false;

  private async write(command: string, args: Record<string, unknown>): Promise<void> {
    await invoke(command, args);
  }

  private read<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(command, args);
  }

  async initialize(): Promise<void> {
    if (this.initialized) return;
    try {
      await invoke("session_db_init");
    } catch (error) {
      console.error("Failed to initialize session database:", error);
      throw error;
    }
    this.initialized = true;
    console.log("Session database initialized");
  }

  isInitialized(): boolean {
    return this.initialized;
  }

  createSession = (session: Session) => this.write("session_db_create_session", { session });
  updateSession = (session: Session) => this.write("session_db_update_session", { session });
  getSession = (id: string) => this.read<Session | null>("session_db_get_session", { id });
  getRecentSessions = (limit = 10) => this.read<Session[]>("session_db_get_recent_sessions", { limit });
  getSessionsByTrack = (trackName: string, limit = 10) =>
    this.read<Session[]>("session_db_get_sessions_by_track", { trackName, limit });

  recordLap = (lap: Lap) => this.write("session_db_record_lap", { lap });
  getBestLaps = (trackName: string, carName: string | null, limit = 10) =>
    this.read<Lap[]>("session_db_get_best_laps", { trackName, carName, limit });
  recordTelemetry = (snapshot: TelemetrySnapshot) => this.write("session_db_record_telemetry", { snapshot });

  saveChatMessage = (message: ChatMessage) => this.write("session_db_save_chat_message", { message });
  searchChatHistory = (query: string, limit = 20) => this.read<ChatMessage[]>("session_db_search_chat", { query, limit });
  getRecentChatContext = (track: string | null, car: string | null, limit = 5) =>
    this.read<ChatMessage[]>("session_db_get_recent_chat_context", { track, car, limit });
  getTrackStats = (trackName: string) => this.read<TrackStats>("session_db_get_track_stats", { trackName });

  saveCompetitor = (competitor: SessionCompetitor) => this.write("session_db_save_competitor", { competitor });
  saveCompetitors = (competitors: SessionCompetitor[]) => this.write("session_db_save_competitors", { competitors });
  getSessionCompetitors = (sessionId: string) =>
    this.read<SessionCompetitor[]>("session_db_get_session_competitors", { sessionId });
  // One driver's rows of a session from that lap count on, in the order taken.
  getDriverSnapshots = (sessionId: string, driverId: string, fromLap: number) =>
    this.read<SessionCompetitor[]>("session_db_get_driver_snapshots", { sessionId, driverId, fromLap });
  searchDriverHistory = (driverName: string, limit = 20) =>
    this.read<SessionCompetitor[]>("session_db_search_driver_history", { driverName, limit });
  hasRacedWithDriver = (driverName: string) => this.read<boolean>("session_db_has_raced_with_driver", { driverName });

  saveStandingsSnapshot = (snapshot: StandingsSnapshot) => this.write("session_db_save_standings_snapshot", { snapshot });
  getStandingsHistory = (sessionId: string) =>
    this.read<StandingsSnapshot[]>("session_db_get_standings_history", { sessionId });

  recordIncident = (incident: Incident) => this.write("session_db_record_incident", { incident });
  getSessionIncidents = (sessionId: string) => this.read<Incident[]>("session_db_get_session_incidents", { sessionId });
  getRecentIncidents = (limit = 20) => this.read<Incident[]>("session_db_get_recent_incidents", { limit });
  getDriverIncidents = (driverName: string, limit = 20) =>
    this.read<Incident[]>("session_db_get_driver_incidents", { driverName, limit });

  saveActivityEvent = (event: ActivityEvent) => this.write("session_db_save_activity_event", { event });
  getActivityEventsByType = (sessionId: string | null = null, eventType: string | null = null, limit = 50) =>
    this.read<ActivityEvent[]>("session_db_get_activity_events_by_type", { sessionId, eventType, limit });
  getEventsAroundTime = (sessionId: string, timestamp: number, rangeSeconds = 5) =>
    this.read<ActivityEvent[]>("session_db_get_events_around_time", { sessionId, timestamp, rangeSeconds });

  getSchema = () => this.read<SchemaTableInfo[]>("session_db_get_schema");
  query = (sql: string, limit = 50) => this.read<QueryResult>("session_db_query", { sql, limit });
}

// The page's one session database client.
export const sessionDatabase = new SessionDatabase();
