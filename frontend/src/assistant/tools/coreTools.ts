// The core group: the live context, the data health check, the guarded query and the schema.

import { formatLapTime } from "../../lib/formatLapTime";
import { log } from "../../lib/logger";
import { sessionDatabase } from "../../live/sessionDatabase";
import type { QueryResult } from "../../live/sessionDatabaseRecords";
import { activeSimulator, getAvailableSims, getSession, getStandings, getTelemetry } from "../../live/simBridge";
import type { LiveSession, LiveSimEntry, LiveStandings, LiveTelemetry } from "../../live/simBridgeRecords";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { errorMessage, fail, type ToolOutcome, succeed } from "../toolOutcome";
import { ensureSessionDatabase, schemaForModel } from "./database/sessionDatabaseAccess";
import { driverOf, playerStandingOf, standingsAround } from "../../live/standingsLookup";
import { givenNonZero, trackPercentText } from "./shared/rounding";

const noParameters = { type: "object", properties: {} } as const;

// The model's query is limited to this many rows.
export const QUERY_ROW_LIMIT = 50;

const lapText = (seconds: number | null | undefined) => (givenNonZero(seconds) ? formatLapTime(seconds) : null);

function sessionSummary(session: LiveSession) {
  return {
    track: session.track.name,
    type: session.sessionType,
    flag: session.flag,
    carCount: session.carCount,
    weather: { ambient: `${session.weather.ambientTemp}°C`, track: `${session.weather.trackTemp}°C` },
  };
}

function fuelText(telemetry: LiveTelemetry): string {
  const litres = `${telemetry.fuelLiters.toFixed(1)}L`;
  // A tank of unknown size gives no share.
  if (!(telemetry.fuelCapacity > 0)) return litres;
  return `${litres} (${((telemetry.fuelLiters / telemetry.fuelCapacity) * 100).toFixed(0)}%)`;
}

function nearbyDrivers(standings: LiveStandings, playerPosition: number) {
  const player = playerStandingOf(standings);
  return standingsAround(standings, playerPosition)
    .filter((standing) => standing !== player)
    .sort((a, b) => a.position - b.position)
    .map((standing) => ({
      name: driverOf(standings, standing.carIdx)?.name || "Unknown",
      position: standing.position,
      gap: givenNonZero(standing.gapAhead) ? `${Math.abs(standing.gapAhead).toFixed(2)}s` : "N/A",
      relative: standing.position < playerPosition ? "ahead" : "behind",
    }));
}

async function liveContext(): Promise<ToolOutcome> {
  const sims: LiveSimEntry[] = await getAvailableSims().catch(() => []);
  const simulator = activeSimulator(sims);
  if (simulator === null) {
    return succeed({
      connected: false,
      message: "No simulator connected. Start iRacing, ACC, or another supported sim.",
      availableSims: sims.map((entry) => entry.simulator),
    });
  }
  const [session, telemetry, standings] = await Promise.all([
    getSession().catch(() => null),
    getTelemetry().catch(() => null),
    getStandings().catch(() => null),
  ]);
  let position: number | null = null;
  let car: string | null = null;
  if (standings && standings.playerIdx !== null && standings.standings) {
    position = playerStandingOf(standings)?.position ?? null;
    car = driverOf(standings, standings.playerIdx)?.car.name ?? null;
  }
  const nearby = standings && position !== null ? nearbyDrivers(standings, position) : [];
  return succeed({
    connected: true,
    simulator,
    session: session ? sessionSummary(session) : null,
    player: telemetry
      ? {
          car,
          position,
          lap: telemetry.lap,
          speed: `${telemetry.speedKph.toFixed(0)} km/h`,
          fuel: fuelText(telemetry),
          lastLap: lapText(telemetry.lastLapTime),
          bestLap: lapText(telemetry.bestLapTime),
          trackPosition: trackPercentText(telemetry.trackPct),
        }
      : null,
    nearby: nearby.length > 0 ? nearby : "No nearby drivers",
  });
}

function liveContextFailure(error: unknown): ToolOutcome {
  const message = errorMessage(error);
  if (message.includes("plugin") || message.includes("not found")) {
    return succeed({
      connected: false,
      message: "Sim-bridge not available. This feature requires Windows with iRacing or ACC running.",
      note: "On macOS, telemetry is only available for reading IBT replay files.",
    });
  }
  return fail(message);
}

interface HealthReport {
  localDatabase: { available: boolean; initialized: boolean };
  telemetry: {
    connected: boolean;
    availableSims: string[];
    connectedSim?: string;
    errors?: { simulator: string; error: string }[];
  };
}

async function healthCheck(): Promise<ToolOutcome> {
  const report: HealthReport = {
    localDatabase: { available: false, initialized: false },
    telemetry: { connected: false, availableSims: [] },
  };
  report.localDatabase.available = await ensureSessionDatabase();
  report.localDatabase.initialized = sessionDatabase.isInitialized();
  try {
    const sims: LiveSimEntry[] = await getAvailableSims().catch(() => []);
    report.telemetry.availableSims = sims.map((entry) => entry.simulator);
    const connected = activeSimulator(sims);
    if (connected !== null) report.telemetry.connectedSim = connected;
    report.telemetry.connected = connected !== null;
    report.telemetry.errors = sims.flatMap((entry) =>
      entry.error === undefined ? [] : [{ simulator: entry.simulator, error: entry.error }],
    );
  } catch (error) {
    report.telemetry.errors = [{ simulator: "unknown", error: errorMessage(error) }];
  }
  return succeed(report);
}

// Rows as objects from column name to cell; of two columns of one name the later wins.
function rowObjects(result: QueryResult): Record<string, unknown>[] {
  return result.rows.map((row) => Object.fromEntries(result.columns.map((column, index) => [column, row[index]])));
}

// A missing table or an SQLite failure: nothing recorded yet.
const isNothingRecorded = (error: unknown) =>
  ["no such table", "SQLITE"].some((marker) => errorMessage(error).includes(marker));

async function queryDatabase(args: ToolArguments): Promise<ToolOutcome> {
  if (!(await ensureSessionDatabase())) {
    return succeed({ available: false, message: "No local racing data available yet. Start a sim session to begin recording data." });
  }
  if (typeof args.sql !== "string") return fail("Missing required argument: sql");
  const sql = args.sql.trim();
  // The database refuses other statements again by its own rules.
  if (!sql.toUpperCase().startsWith("SELECT")) return fail("Only SELECT allowed");
  try {
    const result = await sessionDatabase.query(sql, QUERY_ROW_LIMIT);
    return succeed({ rows: rowObjects(result), count: result.rowCount, truncated: result.truncated });
  } catch (error) {
    if (isNothingRecorded(error)) {
      return succeed({
        rows: [],
        count: 0,
        message: "No data recorded yet for this query. The database will be populated as you race.",
      });
    }
    return fail(errorMessage(error));
  }
}

async function schema(): Promise<ToolOutcome> {
  if (!(await ensureSessionDatabase())) {
    return succeed({ available: false, message: "Local database not yet initialized. Start a sim session to set up data recording." });
  }
  try {
    return succeed(schemaForModel(await sessionDatabase.getSchema()));
  } catch (error) {
    if (isNothingRecorded(error)) {
      return succeed({ available: false, message: "Database schema not available yet. Start a sim session to initialize." });
    }
    return fail(errorMessage(error));
  }
}

export const coreTools: AssistantTool[] = [
  {
    name: "get_live_context",
    description:
      'Get current live racing data: session info, telemetry, nearby drivers.\nUse for: "Who\'s behind me?", "Current fuel?", "What track am I on?"',
    category: "telemetry",
    location: "local",
    parameters: noParameters,
    cacheable: false,
    execute: async () => {
      try {
        return await liveContext();
      } catch (error) {
        return liveContextFailure(error);
      }
    },
  },
  {
    name: "check_local_data_and_telemetry",
    description:
      "Quick health check for local SQLite racing data and live sim telemetry connection. Use before deep multi-tool analysis.",
    category: "utility",
    location: "local",
    parameters: noParameters,
    cacheable: false,
    execute: healthCheck,
  },
  {
    name: "query_database",
    description: [
      "Execute SQL on racing history. SELECT only. Examples:",
      "- Best lap: SELECT MIN(lap_time) FROM laps WHERE valid=1",
      "- Recent races: SELECT * FROM sessions WHERE session_type='race' ORDER BY started_at DESC LIMIT 5",
      "- Driver history: SELECT * FROM session_competitors WHERE driver_name LIKE '%Jordan%'",
    ].join("\n"),
    category: "historical",
    location: "local",
    parameters: { type: "object", properties: { sql: { type: "string", description: "SQL SELECT query" } }, required: ["sql"] },
    cacheable: true,
    cacheTTL: 30,
    execute: queryDatabase,
  },
  {
    name: "get_schema",
    description: "Get database tables and columns. Call before writing complex queries.",
    category: "utility",
    location: "local",
    parameters: noParameters,
    cacheable: true,
    cacheTTL: 300,
    execute: schema,
  },
];

export function registerCoreTools(): void {
  registerToolGroup(coreTools, (count) => log.ai.debug("Registered core tools", { count }));
}
