// The local database group: fixed questions over the driver's recorded history.

import { formatLapTime } from "../../lib/formatLapTime";
import { log } from "../../lib/logger";
import { sessionDatabase } from "../../live/sessionDatabase";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { type ToolOutcome, succeed } from "../toolOutcome";
import { databaseToolFailure, ensureSessionDatabase, noLocalDataResult, schemaForModel } from "./database/sessionDatabaseAccess";
import { givenNonZero } from "./shared/rounding";

const lapText = (seconds: number | null | undefined) => (givenNonZero(seconds) ? formatLapTime(seconds) : null);

const nonZeroOr = (value: unknown, fallback: number) => (typeof value === "number" && value !== 0 ? value : fallback);

// Every tool opens the database first; without one, or without the data
// asked for, it answers the no-data result with its own hint.
function databaseTool(hint: string, failureHint: string, body: (args: ToolArguments) => Promise<ToolOutcome>) {
  return async (args: ToolArguments): Promise<ToolOutcome> => {
    if (!(await ensureSessionDatabase())) return noLocalDataResult(hint);
    try {
      return await body(args);
    } catch (error) {
      return databaseToolFailure(error, failureHint);
    }
  };
}

async function recentSessions(args: ToolArguments): Promise<ToolOutcome> {
  // simName is accepted but filters nothing: every simulator's sessions are listed.
  const sessions = await sessionDatabase.getRecentSessions(nonZeroOr(args.limit, 10));
  return succeed({
    sessions: sessions.map((session) => ({
      id: session.id,
      sim: session.sim,
      track: session.trackName,
      car: session.carName,
      type: session.sessionType,
      started: new Date(session.startedAt).toLocaleString(),
      totalLaps: session.totalLaps,
      bestLap: lapText(session.bestLapTime),
      avgLap: lapText(session.averageLapTime),
    })),
    count: sessions.length,
    ...(sessions.length === 0 ? { message: "No sessions recorded yet. Start a sim session to begin tracking." } : {}),
  });
}

async function bestLaps(args: ToolArguments): Promise<ToolOutcome> {
  const track = typeof args.trackName === "string" ? args.trackName : "";
  const car = typeof args.carName === "string" && args.carName !== "" ? args.carName : null;
  const laps = await sessionDatabase.getBestLaps(track, car, nonZeroOr(args.limit, 10));
  return succeed({
    laps: laps.map((lap) => ({
      lapNumber: lap.lapNumber,
      lapTime: formatLapTime(lap.lapTime),
      lapTimeSeconds: lap.lapTime,
      valid: lap.valid,
      sessionId: lap.sessionId,
    })),
    count: laps.length,
    filter: { trackName: track || "all", carName: car ?? "all" },
    ...(laps.length === 0 ? { message: "No lap times recorded yet for this filter." } : {}),
  });
}

async function driverHistory(args: ToolArguments): Promise<ToolOutcome> {
  const driverName = args.driverName as string;
  const rows = await sessionDatabase.searchDriverHistory(driverName, 20);
  return succeed({
    driverName,
    encounters: rows.map((row) => ({
      sessionId: row.sessionId,
      name: row.driverName,
      car: row.carName,
      position: row.finalPosition,
      bestLap: lapText(row.bestLapTime),
      incidents: row.incidents,
      irating: row.irating,
    })),
    totalEncounters: rows.length,
    ...(rows.length === 0 ? { message: `No encounters found with "${driverName}".` } : {}),
  });
}

async function racedWith(args: ToolArguments): Promise<ToolOutcome> {
  const driverName = args.driverName as string;
  return succeed({ driverName, hasRaced: await sessionDatabase.hasRacedWithDriver(driverName) });
}

async function driverIncidents(args: ToolArguments): Promise<ToolOutcome> {
  const driverName = args.driverName as string;
  const incidents = await sessionDatabase.getDriverIncidents(driverName, 20);
  return succeed({
    driverName,
    incidents: incidents.map((incident) => ({
      type: incident.incidentType,
      lap: incident.lapNumber,
      involvedDriver: incident.involvedDriver,
      sessionId: incident.sessionId,
    })),
    totalIncidents: incidents.length,
    ...(incidents.length === 0 ? { message: `No incidents recorded for "${driverName}".` } : {}),
  });
}

const driverParameter = (description: string) =>
  ({ type: "object", properties: { driverName: { type: "string", description } }, required: ["driverName"] }) as const;

export const localDatabaseTools: AssistantTool[] = [
  {
    name: "get_recent_sessions",
    description: "Get recent racing sessions from local database including track, car, lap count, and session times.",
    category: "historical",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        limit: { type: "number", description: "Number of sessions to return (default: 10)" },
        simName: { type: "string", description: "Filter by simulator name" },
      },
    },
    cacheable: true,
    cacheTTL: 30,
    execute: databaseTool("No sessions recorded yet.", "Could not load sessions.", recentSessions),
  },
  {
    name: "get_best_laps",
    description: "Get user's best lap times from past sessions stored in local database.",
    category: "historical",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        trackName: { type: "string", description: "Filter by track name" },
        carName: { type: "string", description: "Filter by car name" },
        limit: { type: "number", description: "Max results to return (default: 10)" },
      },
    },
    cacheable: true,
    cacheTTL: 30,
    execute: databaseTool("No lap data recorded yet.", "Could not load lap data.", bestLaps),
  },
  {
    name: "search_driver_history",
    description: "Search local database for past races with a specific driver.",
    category: "historical",
    location: "local",
    parameters: driverParameter("Driver name to search for"),
    cacheable: true,
    cacheTTL: 60,
    execute: databaseTool("No driver history recorded yet.", "Could not search driver history.", driverHistory),
  },
  {
    name: "has_raced_with_driver",
    description: "Quick check if user has raced with a specific driver before.",
    category: "historical",
    location: "local",
    parameters: driverParameter("Driver name to check"),
    cacheable: true,
    cacheTTL: 60,
    execute: databaseTool("No race history available yet.", "Could not check driver history.", racedWith),
  },
  {
    name: "get_driver_incidents",
    description: "Get incident history with a specific driver from local database.",
    category: "historical",
    location: "local",
    parameters: driverParameter("Driver name to get incidents for"),
    cacheable: true,
    cacheTTL: 60,
    execute: databaseTool("No incident data recorded yet.", "Could not load incidents.", driverIncidents),
  },
  {
    name: "get_database_schema",
    description: "Get database tables and columns. Call before writing complex queries.",
    category: "utility",
    location: "local",
    parameters: { type: "object", properties: {} },
    cacheable: true,
    cacheTTL: 300,
    execute: databaseTool("Database schema not available.", "Could not load database schema.", async () =>
      succeed(schemaForModel(await sessionDatabase.getSchema())),
    ),
  },
];

export function registerLocalDatabaseTools(): void {
  registerToolGroup(localDatabaseTools, (count) => log.ai.debug("Registered local database tools", { count }));
}
