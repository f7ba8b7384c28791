// The competitor intelligence group: pace and consistency of the other
// drivers, from the competitor snapshots the live data collector keeps in
// the session database (one row per driver about every ten seconds) and,
// for "ahead" and "behind", the live standings. An empty state is a
// successful answer with a status the assistant can pass on; only a missing
// search text is an error.

import { type SnapshotLap, consistencyOf, lapsFromSnapshots, timedLapTimes } from "../../coaching/competitorLaps";
import { signed } from "../../coaching/numberText";
import { mean, paceTrendOf, populationStdDev } from "../../coaching/statistics";
import { trackMapper } from "../../coaching/trackMapper";
import { formatLapTime } from "../../lib/formatLapTime";
import { log } from "../../lib/logger";
import { sessionDatabase } from "../../live/sessionDatabase";
import type { SessionCompetitor } from "../../live/sessionDatabaseRecords";
import { getStandings } from "../../live/simBridge";
import type { LiveDriver, LiveStandings } from "../../live/simBridgeRecords";
import { driverOf, playerStandingOf, standingAt } from "../../live/standingsLookup";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { fail, succeed, type ToolOutcome } from "../toolOutcome";
import { answeringFailures } from "./answeringFailures";

const NO_SESSION = succeed({ status: "no_session", message: "No active session." });
const NO_STANDINGS = { status: "no_standings", message: "No live standings available." };
const NOBODY_THERE = { ahead: "You are in the lead!", behind: "You are in last place." };

type Side = "ahead" | "behind";

const formatted = (seconds: number | null | undefined) => (seconds === null || seconds === undefined ? null : formatLapTime(seconds));
const meanOrNull = (times: number[]) => (times.length === 0 ? null : mean(times));

async function latestSessionId(): Promise<string | null> {
  try {
    const [session] = await sessionDatabase.getRecentSessions(1);
    return session?.id ?? null;
  } catch {
    return null;
  }
}

const readStandings = (): Promise<LiveStandings | null> => getStandings().catch(() => null);

// The driver one place ahead of or behind the player: undefined without
// standings (or without the player in them), null with nobody there.
function driverAt(standings: LiveStandings | null, side: Side): LiveDriver | null | undefined {
  const player = standings === null ? undefined : playerStandingOf(standings);
  if (standings === null || player === undefined) return undefined;
  const standing = standingAt(standings, player.position + (side === "ahead" ? -1 : 1));
  return standing === undefined ? null : (driverOf(standings, standing.carIdx) ?? null);
}

// The snapshots of the first non-player driver, in database order, whose name
// contains the search text (letter case aside), and the latest of them.
function snapshotsOfDriver(snapshots: readonly SessionCompetitor[], search: string): { rows: SessionCompetitor[]; latest: SessionCompetitor } | null {
  const wanted = search.toLowerCase();
  const first = snapshots.find((row) => !row.isPlayer && row.driverName.toLowerCase().includes(wanted));
  if (first === undefined) return null;
  const rows = snapshots.filter((row) => row.driverId === first.driverId);
  const latest = rows.reduce((newest, row) => (row.recordedAt > newest.recordedAt ? row : newest));
  return { rows, latest };
}

const timedLaps = (rows: readonly SessionCompetitor[]): SnapshotLap[] => lapsFromSnapshots(rows).filter((lap) => lap.lapTime !== null && lap.lapTime > 0);
const playerLapsOf = (snapshots: readonly SessionCompetitor[]) => timedLaps(snapshots.filter((row) => row.isPlayer));

// The current session and the name to look up: the name given, else the
// name at the position asked for; or the answer to give instead.
async function competitorSearch(
  args: { driverName?: unknown; position?: unknown },
  nobody: (side: Side) => object,
  noSearchText: string,
): Promise<{ sessionId: string; name: string } | { answer: ToolOutcome }> {
  const sessionId = await latestSessionId();
  if (sessionId === null) return { answer: NO_SESSION };
  if (typeof args.driverName === "string" && args.driverName !== "") return { sessionId, name: args.driverName };
  if (args.position !== "ahead" && args.position !== "behind") return { answer: fail(noSearchText) };
  const driver = driverAt(await readStandings(), args.position);
  if (driver === undefined) return { answer: succeed(NO_STANDINGS) };
  if (driver === null) return { answer: succeed(nobody(args.position)) };
  return { sessionId, name: driver.name };
}

const lapEntry = (lap: SnapshotLap) => ({ lap: lap.lap, time: lap.lapTime === null ? "N/A" : formatLapTime(lap.lapTime), position: lap.position });

const getCompetitorPace: AssistantTool = {
  name: "get_competitor_pace",
  description:
    'Get lap-by-lap pace data for a specific competitor in the current session. Shows their position history, lap times, best lap, and pace trend over recent laps. Use when user asks "How\'s the car behind doing?", "What\'s his pace?", "How consistent is he?", or "Is he faster than me?". You can search by name (partial match).',
  category: "historical",
  location: "local",
  parameters: {
    type: "object",
    properties: {
      driverName: { type: "string", description: "Full or partial name of the competitor to look up" },
      position: { type: "string", description: "Alternative: 'ahead' or 'behind' to get the driver in that position", enum: ["ahead", "behind"] },
    },
  },
  execute: answeringFailures(async (args) => {
    const search = await competitorSearch(
      args,
      (side) => ({ status: "no_driver", message: NOBODY_THERE[side] }),
      "Provide either driverName or position (ahead/behind).",
    );
    if ("answer" in search) return search.answer;
    const driver = snapshotsOfDriver(await sessionDatabase.getSessionCompetitors(search.sessionId), search.name);
    if (driver === null) return succeed({ status: "not_found", message: `No competitor matching "${search.name}" found in this session.` });
    const laps = timedLaps(driver.rows);
    const recent = laps.slice(-5);
    const times = timedLapTimes(laps);
    const recentTimes = timedLapTimes(recent);
    const { latest } = driver;
    return succeed({
      driver: latest.driverName,
      car: latest.carName,
      class: latest.carClass,
      currentPosition: latest.finalPosition,
      lapsCompleted: latest.lapsCompleted,
      bestLapTime: times.length === 0 ? null : formatLapTime(Math.min(...times)),
      averageLapTime: formatted(meanOrNull(times)),
      recentAvgLapTime: formatted(meanOrNull(recentTimes)),
      consistency: recentTimes.length >= 3 ? consistencyOf(populationStdDev(recentTimes), "fine") : null,
      trend: paceTrendOf(recentTimes, 3),
      totalLapsTracked: laps.length,
      recentLaps: recent.map(lapEntry),
      allLaps: laps.map(lapEntry),
    });
  }),
};

const LAP_COMPARISONS_KEPT = 10;

function gapTrendOf(gap: number): string {
  if (gap > 0.1) return "they are faster — gap will close";
  if (gap < -0.1) return "you are faster — gap will close";
  return "similar pace — gap stable";
}

function compareWith(name: string, snapshots: readonly SessionCompetitor[], playerLaps: SnapshotLap[]) {
  const driver = snapshotsOfDriver(snapshots, name);
  if (driver === null) return { driver: name, found: false };
  const laps = timedLaps(driver.rows);
  const competitorAverage = meanOrNull(timedLapTimes(laps.slice(-5)));
  const playerAverage = meanOrNull(timedLapTimes(playerLaps.slice(-5)));
  const gap = competitorAverage !== null && playerAverage !== null ? playerAverage - competitorAverage : null;
  const playerByLap = new Map(playerLaps.map((lap) => [lap.lap, lap.lapTime as number]));
  const competitorByLap = new Map(laps.map((lap) => [lap.lap, lap.lapTime as number]));
  const lapNumbers = [...new Set([...playerByLap.keys(), ...competitorByLap.keys()])].sort((a, b) => a - b);
  const byLap = lapNumbers.map((lap) => {
    const player = playerByLap.get(lap);
    const competitor = competitorByLap.get(lap);
    return {
      lap,
      player: formatted(player),
      competitor: formatted(competitor),
      delta: player !== undefined && competitor !== undefined ? `${signed(player - competitor, 3)}s` : null,
    };
  });
  const { latest } = driver;
  return {
    driver: latest.driverName,
    car: latest.carName,
    class: latest.carClass,
    position: latest.finalPosition,
    found: true,
    bestLapTime: formatted(latest.bestLapTime),
    recentAvg: formatted(competitorAverage),
    playerRecentAvg: formatted(playerAverage),
    paceGap: gap === null ? null : `${signed(gap, 3)}s per lap`,
    gapTrend: gap === null ? null : gapTrendOf(gap),
    // The key is spelled as the assistant's instructions expect it.
    lapSkimla: byLap.slice(-LAP_COMPARISONS_KEPT),
  };
}

function playerSectors() {
  const records = trackMapper.getLapRecords(5);
  const newest = records[records.length - 1];
  if (newest === undefined) return null;
  return {
    lap: newest.lapNumber,
    time: newest.lapTime.toFixed(3),
    corners: newest.cornerSectors.map((sector) => ({
      corner: sector.corner,
      time: `${sector.time.toFixed(3)}s`,
      deltaToBest: `${signed(sector.deltaToBest, 3)}s`,
    })),
  };
}

// The drivers one place ahead of and behind the player.
const neighbourNames = (standings: LiveStandings | null): string[] =>
  (["ahead", "behind"] as const).flatMap((side) => {
    const driver = driverAt(standings, side);
    return driver && !driver.isPlayer ? [driver.name] : [];
  });

const getRacePaceComparison: AssistantTool = {
  name: "get_race_pace_comparison",
  description:
    'Compare the player\'s lap-by-lap pace against one or more competitors. Shows who is faster on recent laps, pace trends, and whether gaps are likely to close or open. Optionally includes per-corner sector comparison (player only, since opponent telemetry is not available). Use for: "Am I faster than him?", "Can I catch the car ahead?", "Who\'s the fastest right now?", "Compare my pace to the leaders."',
  category: "historical",
  location: "local",
  parameters: {
    type: "object",
    properties: {
      drivers: {
        type: "array",
        description: "Driver names to compare against (partial match). If empty, compares against ahead + behind.",
        items: { type: "string", description: "Driver name (partial match)" },
      },
      includePlayerSectors: { type: "boolean", description: "Include player's per-corner sector data for context (default: true)" },
    },
  },
  execute: answeringFailures(async (args) => {
    const sessionId = await latestSessionId();
    if (sessionId === null) return NO_SESSION;
    const [standings, snapshots] = await Promise.all([readStandings(), sessionDatabase.getSessionCompetitors(sessionId)]);
    if (snapshots.length === 0) return succeed({ status: "no_data", message: "No competitor data yet in this session." });
    const playerLaps = playerLapsOf(snapshots);
    const asked = Array.isArray(args.drivers) ? args.drivers.map(String).filter((name) => name !== "") : [];
    const targets = asked.length > 0 ? asked : neighbourNames(standings);
    if (targets.length === 0)
      return succeed({ status: "no_targets", message: "No competitors to compare. Provide driver names or have drivers ahead/behind." });
    const comparisons = targets.map((name) => compareWith(name, snapshots, playerLaps));
    const playerBests = snapshots.flatMap((row) => (row.isPlayer && row.bestLapTime !== null && row.bestLapTime > 0 ? [row.bestLapTime] : []));
    return succeed({
      comparisons,
      playerSectors: args.includePlayerSectors === false ? null : playerSectors(),
      playerBestLap: playerBests.length === 0 ? null : formatLapTime(Math.min(...playerBests)),
      summary: comparisons.flatMap((entry) => ("gapTrend" in entry && entry.gapTrend ? [`${entry.driver}: ${entry.gapTrend}`] : [])).join("; "),
    });
  }),
};

interface LapStatistics {
  avg: number;
  stdDev: number;
  best: number;
}

const statisticsOf = (times: number[]): LapStatistics =>
  times.length === 0 ? { avg: 0, stdDev: 0, best: 0 } : { avg: mean(times), stdDev: populationStdDev(times), best: Math.min(...times) };

function threatOf(gap: number): string {
  if (gap < -0.5) return "high — clearly faster than you";
  if (gap < -0.15) return "moderate — slightly faster";
  if (gap < 0.15) return "even — similar pace";
  if (gap < 0.5) return "low — you are slightly faster";
  return "minimal — you are clearly faster";
}

const statisticsText = (stats: LapStatistics) => ({
  avgLapTime: formatLapTime(stats.avg),
  bestLapTime: formatLapTime(stats.best),
  stdDev: `${stats.stdDev.toFixed(3)}s`,
  consistency: consistencyOf(stats.stdDev),
});

const getCompetitorConsistency: AssistantTool = {
  name: "get_competitor_consistency",
  description:
    'Analyze a competitor\'s consistency and pace trend. Returns their lap time variance, whether they\'re improving or fading, and how they compare to your consistency. Use for "How consistent is the car behind?", "Is he going to catch me?", "Do I need to defend?"',
  category: "historical",
  location: "local",
  parameters: {
    type: "object",
    properties: {
      driverName: { type: "string", description: "Full or partial name of the competitor" },
      position: { type: "string", description: "Alternative: 'ahead' or 'behind'", enum: ["ahead", "behind"] },
    },
  },
  execute: answeringFailures(async (args) => {
    const search = await competitorSearch(args, (side) => ({ message: NOBODY_THERE[side] }), "Provide driverName or position.");
    if ("answer" in search) return search.answer;
    const snapshots = await sessionDatabase.getSessionCompetitors(search.sessionId);
    const driver = snapshotsOfDriver(snapshots, search.name);
    if (driver === null) return succeed({ status: "not_found", message: `No competitor "${search.name}" found.` });
    const competitorTimes = timedLapTimes(timedLaps(driver.rows));
    const playerTimes = timedLapTimes(playerLapsOf(snapshots));
    const competitor = statisticsOf(competitorTimes.slice(-10));
    const player = statisticsOf(playerTimes.slice(-10));
    const gap = competitor.avg - player.avg;
    return succeed({
      driver: driver.latest.driverName,
      car: driver.latest.carName,
      position: driver.latest.finalPosition,
      competitor: { ...statisticsText(competitor), trend: paceTrendOf(competitorTimes.slice(-8), 4), lapsAnalyzed: competitorTimes.length },
      player: statisticsText(player),
      comparison: {
        paceGap: `${signed(gap, 3)}s (positive = competitor slower)`,
        threatLevel: threatOf(gap),
        bestLapGap: player.best !== 0 && competitor.best !== 0 ? `${signed(player.best - competitor.best, 3)}s` : null,
      },
    });
  }),
};

export const competitorTools: AssistantTool[] = [getCompetitorPace, getRacePaceComparison, getCompetitorConsistency];

export function registerCompetitorTools(): void {
  registerToolGroup(competitorTools, (count) => log.ai.info(`Competitor intelligence tools registered (${count} tools)`));
}
