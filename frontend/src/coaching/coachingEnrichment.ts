// A compact picture of the moment for lap and strategy coaching prompts: the
// last lap's corner sectors, the cars directly ahead and behind with their
// recent pace, the fuel situation and, at the higher levels, the driver's
// problem corners. The gatherers run together within a 500 ms budget; a part
// that fails or comes late is simply left out, so enrichment never fails or
// holds up a prompt for long.

import { formatLapTime } from "../lib/formatLapTime";
import { log } from "../lib/logger";
import { sessionDatabase } from "../live/sessionDatabase";
import type { CoachingLevel } from "../stores/settingsStore";
import { type Consistency, consistencyOf, lapsFromSnapshots, timedLapTimes } from "./competitorLaps";
import { liveCoach } from "./liveCoach";
import { getSession, getStandings, getTelemetry } from "../live/simBridge";
import type { LiveStandings } from "../live/simBridgeRecords";
import { driverOf, playerStandingOf, standingAt } from "../live/standingsLookup";
import { fixedOr, signed } from "./numberText";
import { mean, paceTrendOf, populationStdDev, type PaceTrend } from "./statistics";
import { trackMapper } from "./trackMapper";

export const ENRICHMENT_BUDGET_MS = 500;

// A competitor's recent pace is read from the snapshots of this many laps
// back: room for the five newest timed laps with a few untimed among them.
const SNAPSHOT_LAPS_READ = 10;

// Race laps assumed when neither the lap count nor the time left tells.
const UNKNOWN_RACE_LAPS = 10;

export interface SectorSummary {
  lapNumber: number;
  lapTime: string;
  deltaToBest: string;
  worstCorner: string | null;
  bestCorner: string | null;
  corners: { corner: string; time: string; deltaToBest: string }[];
}

export interface CompetitorBrief {
  name: string;
  car: string;
  position: number;
  gap: number | null;
  recentAvg: number | null;
  trend: PaceTrend;
  consistency: Consistency | "unknown";
  lastLapTime: number | null;
  bestLapTime: number | null;
}

export interface FuelStatus {
  currentFuel: number;
  fuelPerLap: number | null;
  lapsRemaining: number | null;
  needsPitStop: boolean;
}

export interface EnrichmentData {
  sectors: SectorSummary | null;
  competitorAhead: CompetitorBrief | null;
  competitorBehind: CompetitorBrief | null;
  fuelStatus: FuelStatus | null;
  problemCorners: { corner: string; issue: string; suggestion: string }[] | null;
  gatherTimeMs: number;
}

const orNull = <T>(read: Promise<T>): Promise<T | null> => read.catch(() => null);
const nonZero = (value: number | null | undefined): value is number => typeof value === "number" && value !== 0;

async function gatherFuel(data: EnrichmentData): Promise<void> {
  const [telemetry, session] = await Promise.all([orNull(getTelemetry()), orNull(getSession())]);
  if (telemetry === null) return;
  const fuelPerLap = telemetry.fuelPerLap ?? null;
  const lapsOnFuel = fuelPerLap !== null && fuelPerLap > 0 ? Math.floor(telemetry.fuelLiters / fuelPerLap) : null;
  let raceLapsLeft = UNKNOWN_RACE_LAPS;
  if (session !== null && nonZero(session.lapsTotal)) raceLapsLeft = session.lapsTotal - session.lapsCompleted;
  else if (session !== null && nonZero(session.timeRemaining) && nonZero(telemetry.lastLapTime))
    raceLapsLeft = Math.ceil(session.timeRemaining / telemetry.lastLapTime);
  data.fuelStatus = {
    currentFuel: Math.round(telemetry.fuelLiters * 10) / 10,
    fuelPerLap,
    lapsRemaining: lapsOnFuel,
    needsPitStop: lapsOnFuel !== null && lapsOnFuel < raceLapsLeft + 1,
  };
}

function gatherSectors(data: EnrichmentData): void {
  const record = trackMapper.getLapRecords(1)[0];
  if (record === undefined) return;
  const sectors = record.cornerSectors;
  const extreme = (pick: (a: number, b: number) => boolean) =>
    sectors.reduce<(typeof sectors)[number] | null>((chosen, sector) => (chosen === null || pick(sector.deltaToBest, chosen.deltaToBest) ? sector : chosen), null);
  data.sectors = {
    lapNumber: record.lapNumber,
    lapTime: record.lapTime.toFixed(3),
    deltaToBest: `${signed(record.deltaToBest, 3)}s`,
    worstCorner: extreme((a, b) => a > b)?.corner ?? null,
    bestCorner: extreme((a, b) => a < b)?.corner ?? null,
    corners: sectors.map((sector) => ({ corner: sector.corner, time: `${sector.time.toFixed(3)}s`, deltaToBest: `${signed(sector.deltaToBest, 3)}s` })),
  };
}

export async function describeCompetitor(standings: LiveStandings, position: number): Promise<CompetitorBrief | null> {
  const standing = standingAt(standings, position);
  if (standing === undefined) return null;
  const driver = driverOf(standings, standing.carIdx);
  if (driver === undefined || driver.isPlayer) return null;
  const brief: CompetitorBrief = {
    name: driver.name,
    car: driver.car.name,
    position,
    gap: standing.gapAhead,
    recentAvg: null,
    trend: "unknown",
    consistency: "unknown",
    lastLapTime: standing.lastLapTime,
    bestLapTime: standing.bestLapTime,
  };
  try {
    const [session] = await sessionDatabase.getRecentSessions(1);
    if (session === undefined) return brief;
    // The driver's rows of the last laps only: the field's rows of a long race grow by a score every few seconds.
    const fromLap = standing.lapsCompleted - SNAPSHOT_LAPS_READ;
    const snapshots = (await sessionDatabase.getDriverSnapshots(session.id, driver.id, fromLap)).filter((row) => row.driverId === driver.id && !row.isPlayer);
    if (snapshots.length < 3) return brief;
    const recent = timedLapTimes(lapsFromSnapshots(snapshots, { untimedRows: "pass over" })).slice(-5);
    if (recent.length >= 2) {
      brief.recentAvg = mean(recent);
      brief.consistency = consistencyOf(populationStdDev(recent));
    }
    brief.trend = paceTrendOf(recent, 4);
  } catch {
    // Without the database the brief keeps its defaults.
  }
  return brief;
}

async function gatherCompetitors(data: EnrichmentData): Promise<void> {
  const standings = await orNull(getStandings());
  const player = standings === null ? undefined : playerStandingOf(standings);
  if (standings === null || player === undefined) return;
  const [ahead, behind] = await Promise.all([
    describeCompetitor(standings, player.position - 1),
    describeCompetitor(standings, player.position + 1),
  ]);
  data.competitorAhead = ahead;
  data.competitorBehind = behind;
}

function gatherProblemCorners(data: EnrichmentData): void {
  if (!liveCoach.isActive()) return;
  const problems = liveCoach.getProblemCorners(5).slice(0, 3);
  if (problems.length === 0) return;
  data.problemCorners = problems.map((problem) => ({ corner: problem.corner, issue: problem.category, suggestion: problem.suggestion }));
}

export async function gatherEnrichmentData(level: CoachingLevel = "medium"): Promise<EnrichmentData> {
  const startedAt = Date.now();
  const data: EnrichmentData = { sectors: null, competitorAhead: null, competitorBehind: null, fuelStatus: null, problemCorners: null, gatherTimeMs: 0 };
  const gatherers: ((data: EnrichmentData) => void | Promise<void>)[] = [gatherFuel];
  if (level !== "low") gatherers.push(gatherSectors, gatherCompetitors);
  if (level === "high" || level === "live") gatherers.push(gatherProblemCorners);
  // Each gatherer leaves its own part; a late one fills a record nobody reads any more.
  const running = gatherers.map(async (gather) => {
    try {
      await gather(data);
    } catch (error) {
      log.coaching.debug("Data gatherer error (non-fatal)", { error: error instanceof Error ? error.message : String(error) });
    }
  });
  let budget: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([Promise.all(running), new Promise<void>((resolve) => (budget = setTimeout(resolve, ENRICHMENT_BUDGET_MS)))]);
  clearTimeout(budget);
  data.gatherTimeMs = Date.now() - startedAt;
  // A copy, so that a gatherer finishing after the budget cannot change what was returned.
  return { ...data };
}

function competitorPart(tag: string, brief: CompetitorBrief): string {
  const last = brief.lastLapTime !== null && brief.lastLapTime > 0 ? `last: ${formatLapTime(brief.lastLapTime)}` : "";
  const trend = brief.trend === "unknown" ? "" : `, ${brief.trend}`;
  return `[${tag}] ${brief.name} P${brief.position} gap ${fixedOr(brief.gap, 1)}s ${last}${trend} (${brief.consistency})`;
}

export function formatEnrichment(data: EnrichmentData): string {
  const parts: string[] = [];
  const { sectors, fuelStatus, problemCorners } = data;
  if (sectors !== null) {
    parts.push(
      `[SECTORS] Lap ${sectors.lapNumber} ${sectors.lapTime} (${sectors.deltaToBest} vs best). Worst: ${sectors.worstCorner ?? "N/A"}. Best: ${sectors.bestCorner ?? "N/A"}.`,
    );
    if (sectors.corners.length > 0) {
      const worst = [...sectors.corners].sort((a, b) => parseFloat(b.deltaToBest) - parseFloat(a.deltaToBest)).slice(0, 3);
      parts.push(`Worst corners: ${worst.map((corner) => `${corner.corner} ${corner.deltaToBest}`).join(", ")}`);
    }
  }
  if (data.competitorAhead !== null) parts.push(competitorPart("AHEAD", data.competitorAhead));
  if (data.competitorBehind !== null) parts.push(competitorPart("BEHIND", data.competitorBehind));
  if (fuelStatus !== null) {
    if (fuelStatus.needsPitStop)
      parts.push(`[FUEL ⚠️] ${fuelStatus.currentFuel}L, ~${fuelStatus.lapsRemaining ?? "?"} laps remaining, PIT NEEDED`);
    else if (fuelStatus.lapsRemaining !== null && fuelStatus.lapsRemaining < 10)
      parts.push(`[FUEL] ${fuelStatus.currentFuel}L, ~${fuelStatus.lapsRemaining} laps remaining`);
  }
  if (problemCorners !== null && problemCorners.length > 0)
    parts.push(`[PROBLEM CORNERS] ${problemCorners.map((problem) => `${problem.corner}: ${problem.issue}`).join("; ")}`);
  return parts.join(" | ");
}
