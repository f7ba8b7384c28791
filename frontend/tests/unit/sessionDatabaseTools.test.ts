// @vitest-environment jsdom
// The session database tools against the scripted session database
// commands: the guarded query and its row objects, the schema, the six fixed
// questions, and the no-data answers for a database that is missing or empty.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ToolArguments } from "../../src/assistant/assistantTool";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { toolNamed } from "../support/tools";

afterEach(() => vi.restoreAllMocks());

const ok = (value: unknown): FakeAnswer => ({ value });

async function call(name: string, args: ToolArguments, commands: Record<string, FakeAnswer | FakeAnswer[]>) {
  const bridge = installFakeBridge(window, { commands: { session_db_init: ok(null), ...commands } });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.resetModules();
  const [{ coreTools }, { localDatabaseTools }] = await Promise.all([
    import("../../src/assistant/tools/coreTools"),
    import("../../src/assistant/tools/localDatabaseTools"),
  ]);
  const outcome = await toolNamed([...coreTools, ...localDatabaseTools], name).execute(args);
  return { outcome, sent: (command: string) => bridge.calls.filter((c) => c.name === command).map((c) => c.args) };
}

const schema = [
  {
    tableName: "laps",
    description: "Every recorded lap",
    columns: [
      { name: "lap_time", dataType: "REAL", description: "Lap time in seconds" },
      { name: "valid", dataType: "INTEGER", description: "1 for a clean lap" },
    ],
    exampleQueries: ["SELECT MIN(lap_time) FROM laps"],
  },
  { tableName: "incidents", description: "Contacts and offs", columns: [], exampleQueries: [] },
];

const modelSchema = [
  { table: "laps", description: "Every recorded lap", columns: ["lap_time: Lap time in seconds", "valid: 1 for a clean lap"] },
  { table: "incidents", description: "Contacts and offs", columns: [] },
];

describe("query_database", () => {
  it("runs a select of any letter case with a 50-row limit and maps rows to objects, the later of two same-named columns winning", async () => {
    const result = { columns: ["id", "lap_time", "id"], rows: [["a", 92.5, "s1"], ["b", 93.1, null]], rowCount: 2, truncated: false };
    const { outcome, sent } = await call("query_database", { sql: "   select * from laps l join sessions s on l.session_id = s.id  " }, { session_db_query: ok(result) });
    expect(sent("session_db_query")).toEqual([{ sql: "select * from laps l join sessions s on l.session_id = s.id", limit: 50 }]);
    expect(outcome).toEqual({
      success: true,
      data: { rows: [{ id: "s1", lap_time: 92.5 }, { id: null, lap_time: 93.1 }], count: 2, truncated: false },
    });
  });

  it.each<[string, ToolArguments, FakeAnswer | undefined, unknown]>([
    ["a statement not beginning with SELECT is refused before the database", { sql: "WITH best AS (SELECT 1) SELECT * FROM best" }, undefined, { success: false, error: "Only SELECT allowed" }],
    ["a missing query", {}, undefined, { success: false, error: "Missing required argument: sql" }],
    [
      "a missing table is no data yet",
      { sql: "SELECT * FROM standings_snapshots" },
      { error: "Query error: no such table: standings_snapshots" },
      { success: true, data: { rows: [], count: 0, message: "No data recorded yet for this query. The database will be populated as you race." } },
    ],
    ["the database's own refusal reaches the model unchanged", { sql: "SELECT 1; DROP TABLE laps" }, { error: "DROP is not allowed" }, { success: false, error: "DROP is not allowed" }],
    ["a syntax error too", { sql: "SELECT FROM" }, { error: 'Query error: near "FROM": syntax error' }, { success: false, error: 'Query error: near "FROM": syntax error' }],
  ])("%s", async (_, args, answer, expected) => {
    const { outcome, sent } = await call("query_database", args, answer ? { session_db_query: answer } : {});
    expect(outcome).toEqual(expected);
    if (!answer) expect(sent("session_db_query")).toEqual([]);
  });
});

describe("the schema tools", () => {
  it.each(["get_schema", "get_database_schema"])("%s answers each table with its column texts", async (name) => {
    const { outcome, sent } = await call(name, {}, { session_db_get_schema: ok(schema) });
    expect(outcome).toEqual({ success: true, data: modelSchema });
    expect(sent("session_db_init")).toHaveLength(1);
  });
});

describe("a database that will not open", () => {
  const closed = { session_db_init: { error: "Could not find local data directory" } };

  it.each<[string, ToolArguments, string]>([
    ["query_database", { sql: "SELECT 1" }, "No local racing data available yet. Start a sim session to begin recording data."],
    ["get_schema", {}, "Local database not yet initialized. Start a sim session to set up data recording."],
    ["get_recent_sessions", {}, "No local racing data available yet. No sessions recorded yet. Start a sim session to begin recording data."],
    ["get_best_laps", {}, "No local racing data available yet. No lap data recorded yet. Start a sim session to begin recording data."],
    ["search_driver_history", { driverName: "Jordan" }, "No local racing data available yet. No driver history recorded yet. Start a sim session to begin recording data."],
    ["has_raced_with_driver", { driverName: "Jordan" }, "No local racing data available yet. No race history available yet. Start a sim session to begin recording data."],
    ["get_driver_incidents", { driverName: "Jordan" }, "No local racing data available yet. No incident data recorded yet. Start a sim session to begin recording data."],
    ["get_database_schema", {}, "No local racing data available yet. Database schema not available. Start a sim session to begin recording data."],
  ])("%s answers no data, and tries to open it again on its next call", async (name, args, message) => {
    const { outcome, sent } = await call(name, args, closed);
    expect(outcome).toEqual({ success: true, data: { available: false, message } });
    expect(sent("session_db_init")).toHaveLength(1);
  });
});

describe("the fixed questions", () => {
  it("get_recent_sessions lists sessions with lap time texts and local start times, 10 when the limit is 0", async () => {
    vi.stubEnv("TZ", "UTC");
    const startedAt = Date.UTC(2024, 2, 1, 14, 5, 0);
    const stored = {
      id: "s1", sim: "iracing", trackName: "Spa", carName: "BMW M4 GT3", sessionType: "Race", startedAt, endedAt: null,
      totalLaps: 14, bestLapTime: 138.456, averageLapTime: 0, conditions: null,
    };
    const { outcome, sent } = await call("get_recent_sessions", { limit: 0, simName: "acc" }, { session_db_get_recent_sessions: ok([stored]) });
    expect(sent("session_db_get_recent_sessions")).toEqual([{ limit: 10 }]);
    expect(outcome.data).toEqual({
      sessions: [{ id: "s1", sim: "iracing", track: "Spa", car: "BMW M4 GT3", type: "Race", started: new Date(startedAt).toLocaleString(), totalLaps: 14, bestLap: "2:18.456", avgLap: null }],
      count: 1,
    });
    expect((outcome.data as { sessions: { started: string }[] }).sessions[0].started).toMatch(/2024/);
    const empty = await call("get_recent_sessions", { limit: 3 }, { session_db_get_recent_sessions: ok([]) });
    expect(empty.outcome.data).toEqual({ sessions: [], count: 0, message: "No sessions recorded yet. Start a sim session to begin tracking." });
    vi.unstubAllEnvs();
  });

  it.each<[ToolArguments, unknown, { trackName: string; carName: string }]>([
    [{}, { trackName: "", carName: null, limit: 10 }, { trackName: "all", carName: "all" }],
    [{ trackName: "Spa", carName: "BMW", limit: 3 }, { trackName: "Spa", carName: "BMW", limit: 3 }, { trackName: "Spa", carName: "BMW" }],
  ])("get_best_laps %j filters as asked and reports the filter", async (args, sentArgs, filter) => {
    const lap = { id: "l1", sessionId: "s1", lapNumber: 5, lapTime: 65.5, sectors: null, valid: true, fuelUsed: null, tireWear: null, recordedAt: 1 };
    const { outcome, sent } = await call("get_best_laps", args, { session_db_get_best_laps: ok([lap]) });
    expect(sent("session_db_get_best_laps")).toEqual([sentArgs]);
    expect(outcome.data).toEqual({ laps: [{ lapNumber: 5, lapTime: "1:05.500", lapTimeSeconds: 65.5, valid: true, sessionId: "s1" }], count: 1, filter });
  });

  it("search_driver_history lists encounters, or says in quotes that none were found", async () => {
    const row = { sessionId: "s1", driverName: "Jordan Vale", carName: "Ferrari 296", finalPosition: 4, bestLapTime: 0, incidents: 2, irating: 2210 };
    const found = await call("search_driver_history", { driverName: "Jordan" }, { session_db_search_driver_history: ok([row]) });
    expect(found.sent("session_db_search_driver_history")).toEqual([{ driverName: "Jordan", limit: 20 }]);
    expect(found.outcome.data).toEqual({
      driverName: "Jordan",
      encounters: [{ sessionId: "s1", name: "Jordan Vale", car: "Ferrari 296", position: 4, bestLap: null, incidents: 2, irating: 2210 }],
      totalEncounters: 1,
    });
    const none = await call("search_driver_history", { driverName: "Nobody" }, { session_db_search_driver_history: ok([]) });
    expect(none.outcome.data).toEqual({ driverName: "Nobody", encounters: [], totalEncounters: 0, message: 'No encounters found with "Nobody".' });
  });

  it("has_raced_with_driver and get_driver_incidents answer from their commands", async () => {
    expect((await call("has_raced_with_driver", { driverName: "Jordan" }, { session_db_has_raced_with_driver: ok(true) })).outcome.data).toEqual({
      driverName: "Jordan",
      hasRaced: true,
    });
    const incident = { id: "i1", sessionId: "s1", lapNumber: 3, incidentType: "contact", involvedDriver: "Jordan Vale", trackPosition: 0.2, recordedAt: 1 };
    const incidents = await call("get_driver_incidents", { driverName: "Jordan" }, { session_db_get_driver_incidents: ok([incident]) });
    expect(incidents.sent("session_db_get_driver_incidents")).toEqual([{ driverName: "Jordan", limit: 20 }]);
    expect(incidents.outcome.data).toEqual({
      driverName: "Jordan",
      incidents: [{ type: "contact", lap: 3, involvedDriver: "Jordan Vale", sessionId: "s1" }],
      totalIncidents: 1,
    });
    const none = await call("get_driver_incidents", { driverName: "Kim" }, { session_db_get_driver_incidents: ok([]) });
    expect(none.outcome.data).toMatchObject({ totalIncidents: 0, message: 'No incidents recorded for "Kim".' });
  });

  it.each<[string, string, unknown]>([
    ["a missing table is no data yet", "no such table: incidents", { success: true, data: { available: false, message: "No local racing data available yet. Could not load incidents. Start a sim session to begin recording data." } }],
    ["a missing record too", "Session not found: s9", { success: true, data: { available: false, message: "No local racing data available yet. Could not load incidents. Start a sim session to begin recording data." } }],
    ["any other failure reaches the model", "Database not initialized", { success: false, error: "Database not initialized" }],
  ])("a failed question: %s", async (_, error, expected) => {
    const { outcome } = await call("get_driver_incidents", { driverName: "Kim" }, { session_db_get_driver_incidents: { error } });
    expect(outcome).toEqual(expected);
  });
});
