// @vitest-environment jsdom
// The clients of the native commands, against the scripted bridge.
import { afterEach, describe, expect, it, vi } from "vitest";
import * as activityStore from "../../src/live/activityStore";
import { SessionDatabase } from "../../src/live/sessionDatabase";
import { httpRequest } from "../../src/lib/httpRequest";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const ok = (value: unknown): FakeAnswer => ({ value });
const sample = { sessionTime: 1, trackPct: 0, lap: 1, replayFrame: 0, throttle: 0, brake: 0, clutch: 0, steering: 0, gear: 1, speedKmh: 0, rpm: 0, fuelDl: 0, worldX: 0, worldY: 0, latG: 0, lonG: 0, tireTempAvg: 0, flags: 1 };

describe("activity-store client", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["is detector", () => activityStore.isDetector(), "activity_is_detector", {}],
    ["claim", () => activityStore.tryBecomeDetector(), "activity_try_become_detector", {}],
    ["list with the default limit", () => activityStore.listActivitySessions(), "activity_list_sessions", { limit: 50 }],
    ["list", () => activityStore.listActivitySessions(5), "activity_list_sessions", { limit: 5 }],
    ["init telemetry", () => activityStore.initTelemetry("s"), "activity_init_telemetry", { sessionId: "s" }],
    ["push", () => activityStore.pushTelemetry("s", sample), "activity_push_telemetry", { sessionId: "s", sample }],
    ["flush lap", () => activityStore.flushLapTelemetry("s", 3), "activity_flush_lap_telemetry", { sessionId: "s", lap: 3 }],
    ["end telemetry", () => activityStore.endTelemetry("s"), "activity_end_telemetry", { sessionId: "s" }],
    ["flush active", () => activityStore.flushActiveTelemetry("s"), "activity_flush_active_telemetry", { sessionId: "s" }],
    ["files", () => activityStore.getSessionTelemetryFiles("s"), "activity_get_session_telemetry_files", { sessionId: "s" }],
    ["lap samples", () => activityStore.readLapTelemetry("s", 2), "activity_read_lap_telemetry", { sessionId: "s", lap: 2 }],
    [
      "samples at a position",
      () => activityStore.readTelemetryAtPosition("s", 2, 0.1, 0.2),
      "activity_read_telemetry_at_position",
      { sessionId: "s", lap: 2, startPct: 0.1, endPct: 0.2 },
    ],
    ["spawn", () => activityStore.spawnDaemon(), "daemon_spawn", {}],
    ["running", () => activityStore.isDaemonRunning(), "daemon_is_running", {}],
    ["status", () => activityStore.getDaemonStatus(), "daemon_get_status", {}],
  ])("%s sends its plugin command and hands back the answer", async (_, call, command, args) => {
    const bridge = installFakeBridge(window, { commands: { [`plugin:activity-store|${command}`]: ok({ answer: command }) } });
    expect(await call()).toEqual({ answer: command });
    expect(bridge.calls).toEqual([{ name: `plugin:activity-store|${command}`, args }]);
  });

  it("ends a session at the current time and upserts a built activity", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: Date.UTC(2025, 2, 1, 12, 0, 0, 250) });
    const bridge = installFakeBridge(window, {
      commands: { "plugin:activity-store|activity_end_session": ok(null), "plugin:activity-store|activity_upsert": ok(null) },
    });
    await activityStore.endActivitySession("s1");
    await activityStore.saveSharedActivity({ sessionId: "s1", category: "pit", activityType: "pit_entry", description: "Entered pit lane", sessionTime: 12.34, lap: 3 });
    expect(bridge.calls[0].args).toEqual({ sessionId: "s1", endedAt: "2025-03-01T12:00:00.250Z" });
    expect(bridge.calls[1].args.activity).toMatchObject({ sessionId: "s1", category: "pit", lap: 3, sessionTime: 12.34, source: "skimla" });
  });

  it.each([
    [true, ["daemon_is_running", "daemon_get_status"]],
    [false, ["daemon_is_running", "daemon_spawn"]],
  ])("ensureDaemonRunning when running is %s", async (running, sent) => {
    const status = { running: true, pid: 42, executablePath: "/opt/telvane" };
    const bridge = installFakeBridge(window, {
      commands: {
        "plugin:activity-store|daemon_is_running": ok(running),
        "plugin:activity-store|daemon_get_status": ok(status),
        "plugin:activity-store|daemon_spawn": ok(status),
      },
    });
    expect(await activityStore.ensureDaemonRunning()).toEqual(status);
    expect(bridge.calls.map((c) => c.name.split("|")[1])).toEqual(sent);
  });

  it("fails with the command's error text unchanged", async () => {
    installFakeBridge(window, {
      commands: {
        "plugin:activity-store|daemon_is_running": ok(false),
        "plugin:activity-store|daemon_spawn": { error: "Daemon executable not found" },
      },
    });
    await expect(activityStore.ensureDaemonRunning()).rejects.toBe("Daemon executable not found");
  });
});

describe("session database client", () => {
  const competitor = { id: "c" } as never;
  it.each<[string, (db: SessionDatabase) => Promise<unknown>, string, Record<string, unknown>]>([
    ["create", (db) => db.createSession({ id: "s" } as never), "session_db_create_session", { session: { id: "s" } }],
    ["update", (db) => db.updateSession({ id: "s" } as never), "session_db_update_session", { session: { id: "s" } }],
    ["get", (db) => db.getSession("s"), "session_db_get_session", { id: "s" }],
    ["recent", (db) => db.getRecentSessions(), "session_db_get_recent_sessions", { limit: 10 }],
    ["by track", (db) => db.getSessionsByTrack("Spa"), "session_db_get_sessions_by_track", { trackName: "Spa", limit: 10 }],
    ["lap", (db) => db.recordLap({ id: "l" } as never), "session_db_record_lap", { lap: { id: "l" } }],
    ["best laps", (db) => db.getBestLaps("", null), "session_db_get_best_laps", { trackName: "", carName: null, limit: 10 }],
    ["telemetry", (db) => db.recordTelemetry({ a: 1 }), "session_db_record_telemetry", { snapshot: { a: 1 } }],
    ["chat", (db) => db.saveChatMessage({ a: 1 }), "session_db_save_chat_message", { message: { a: 1 } }],
    ["search chat", (db) => db.searchChatHistory("brake"), "session_db_search_chat", { query: "brake", limit: 20 }],
    ["chat context", (db) => db.getRecentChatContext("Spa", null), "session_db_get_recent_chat_context", { track: "Spa", car: null, limit: 5 }],
    ["track stats", (db) => db.getTrackStats("Spa"), "session_db_get_track_stats", { trackName: "Spa" }],
    ["competitor", (db) => db.saveCompetitor(competitor), "session_db_save_competitor", { competitor: { id: "c" } }],
    ["competitors", (db) => db.saveCompetitors([competitor]), "session_db_save_competitors", { competitors: [{ id: "c" }] }],
    ["session competitors", (db) => db.getSessionCompetitors("s"), "session_db_get_session_competitors", { sessionId: "s" }],
    ["driver snapshots", (db) => db.getDriverSnapshots("s", "d-max", 190), "session_db_get_driver_snapshots", { sessionId: "s", driverId: "d-max", fromLap: 190 }],
    ["driver history", (db) => db.searchDriverHistory("Max"), "session_db_search_driver_history", { driverName: "Max", limit: 20 }],
    ["raced with", (db) => db.hasRacedWithDriver("Max"), "session_db_has_raced_with_driver", { driverName: "Max" }],
    ["standings", (db) => db.saveStandingsSnapshot({ lap: 1 }), "session_db_save_standings_snapshot", { snapshot: { lap: 1 } }],
    ["standings history", (db) => db.getStandingsHistory("s"), "session_db_get_standings_history", { sessionId: "s" }],
    ["incident", (db) => db.recordIncident({ id: "i" } as never), "session_db_record_incident", { incident: { id: "i" } }],
    ["session incidents", (db) => db.getSessionIncidents("s"), "session_db_get_session_incidents", { sessionId: "s" }],
    ["recent incidents", (db) => db.getRecentIncidents(), "session_db_get_recent_incidents", { limit: 20 }],
    ["driver incidents", (db) => db.getDriverIncidents("Max"), "session_db_get_driver_incidents", { driverName: "Max", limit: 20 }],
    ["event", (db) => db.saveActivityEvent({ id: "e" } as never), "session_db_save_activity_event", { event: { id: "e" } }],
    ["events by type", (db) => db.getActivityEventsByType(), "session_db_get_activity_events_by_type", { sessionId: null, eventType: null, limit: 50 }],
    [
      "events around",
      (db) => db.getEventsAroundTime("s", 1000),
      "session_db_get_events_around_time",
      { sessionId: "s", timestamp: 1000, rangeSeconds: 5 },
    ],
    ["schema", (db) => db.getSchema(), "session_db_get_schema", {}],
    ["query", (db) => db.query("SELECT 1"), "session_db_query", { sql: "SELECT 1", limit: 50 }],
  ])("%s sends its command with the defaults filled in", async (_, call, command, args) => {
    const bridge = installFakeBridge(window, { commands: { [command]: ok(["answer"]) } });
    const answer = await call(new SessionDatabase());
    expect(bridge.calls).toEqual([{ name: command, args }]);
    expect(answer === undefined || JSON.stringify(answer) === '["answer"]').toBe(true);
  });

  it("write methods resolve with nothing; read methods with the answer", async () => {
    installFakeBridge(window, { commands: { session_db_record_lap: ok(null), session_db_get_session: ok({ id: "s" }) } });
    const db = new SessionDatabase();
    expect(await db.recordLap({ id: "l" } as never)).toBeUndefined();
    expect(await db.getSession("s")).toEqual({ id: "s" });
  });

  it("opens once on success and tries again after a failure", async () => {
    const lines: string[] = [];
    vi.spyOn(console, "log").mockImplementation((...values) => lines.push(values.join(" ")));
    vi.spyOn(console, "error").mockImplementation((...values) => lines.push(values.join(" ")));
    const bridge = installFakeBridge(window, {
      commands: { session_db_init: [{ error: "Could not find local data directory" }, ok(null)], session_db_query: { error: "Database not initialized" } },
    });
    const db = new SessionDatabase();
    await expect(db.initialize()).rejects.toBe("Could not find local data directory");
    expect(db.isInitialized()).toBe(false);
    await db.initialize();
    await db.initialize();
    expect(db.isInitialized()).toBe(true);
    expect(bridge.calls.map((c) => c.name)).toEqual(["session_db_init", "session_db_init"]);
    expect(lines).toEqual(["Failed to initialize session database: Could not find local data directory", "Session database initialized"]);
    await expect(db.query("SELECT 1")).rejects.toBe("Database not initialized");
  });

  it("two openings in flight both send the command", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const bridge = installFakeBridge(window, { commands: { session_db_init: ok(null) } });
    const db = new SessionDatabase();
    await Promise.all([db.initialize(), db.initialize()]);
    expect(bridge.calls.map((c) => c.name)).toEqual(["session_db_init", "session_db_init"]);
  });
});

describe("httpRequest", () => {
  it("sends GET with empty headers and a null body when given no options", async () => {
    const bridge = installFakeBridge(window, { commands: { http_request: ok({ status: 200, body: '{"a":1}' }) } });
    const answer = await httpRequest("https://api.norvella.app/api/kw/profile");
    expect(bridge.calls[0].args).toEqual({ url: "https://api.norvella.app/api/kw/profile", method: "GET", headers: {}, body: null });
    expect([answer.ok, answer.status, await answer.json(), await answer.text()]).toEqual([true, 200, { a: 1 }, '{"a":1}']);
  });

  it("passes method, headers and body on", async () => {
    const bridge = installFakeBridge(window, { commands: { http_request: ok({ status: 200, body: "" }) } });
    await httpRequest("https://x/api", { method: "patch", headers: { Authorization: "Bearer t" }, body: "{}" });
    expect(bridge.calls[0].args).toEqual({ url: "https://x/api", method: "patch", headers: { Authorization: "Bearer t" }, body: "{}" });
  });

  it.each([
    [404, '{"error":"missing"}', false],
    [204, "", true],
    [500, "oops", false],
  ])("status %s is an answer with ok %s, not a failure", async (status, body, good) => {
    installFakeBridge(window, { commands: { http_request: ok({ status, body }) } });
    const answer = await httpRequest("https://x/api");
    expect([answer.ok, answer.status, await answer.text()]).toEqual([good, status, body]);
    if (body !== '{"error":"missing"}') await expect(answer.json()).rejects.toThrow();
  });

  it("rejects with the command's text when the request fails", async () => {
    installFakeBridge(window, { commands: { http_request: { error: "Unsupported HTTP method: TRACE" } } });
    await expect(httpRequest("https://x/api", { method: "TRACE" })).rejects.toBe("Unsupported HTTP method: TRACE");
  });
});
