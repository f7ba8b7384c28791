// The research group: opponent research and the analysis of the cars around the player.

import { formatLapTime } from "../../lib/formatLapTime";
import { log } from "../../lib/logger";
import { getMemberBests, getMemberProfile, getRecentRaces, searchDrivers } from "../../live/racingStatistics";
import { getSession, getStandings, getTelemetry, simBridgeFailureOf } from "../../live/simBridge";
import type { LiveStanding } from "../../live/simBridgeRecords";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { cloudToolCall, type WebSearchReply } from "../cloudToolCall";
import { registerToolGroup } from "../toolGroup";
import { errorMessage, fail, type ToolOutcome, succeed } from "../toolOutcome";
import { chosenMember, fastestBest, licenceOf, memberLapText, recordsAtTrack, ROAD_CATEGORY, summarizeRaces } from "./iracing/memberStatistics";
import { driverOf, intervalBetween, playerStandingOf, standingAt, standingsAround } from "../../live/standingsLookup";
import { formatTimeRemaining } from "./live/timeRemainingText";
import { assessThreatLevel, buildOpponentRecommendation, type OpponentResearch } from "./research/opponentAssessment";
import { answeringFailures } from "./answeringFailures";
import { givenNonZero, roundTo } from "./shared/rounding";

const lapText = (seconds: number | null | undefined) => (givenNonZero(seconds) ? formatLapTime(seconds) : null);

async function researchDriver(args: ToolArguments): Promise<ToolOutcome> {
  const driverName = args.driverName as string;
  const currentTrack = typeof args.currentTrack === "string" && args.currentTrack !== "" ? args.currentTrack : undefined;
  const research: OpponentResearch = {
    driverName,
    iracingProfile: { found: false },
    trackHistory: { hasData: false },
    recentForm: { hasData: false },
    webInfo: { found: false },
    threatLevel: "unknown",
    recommendation: "",
  };
  let found;
  try {
    found = await searchDrivers(driverName);
  } catch (error) {
    research.recommendation = "Unable to complete full research. Data may be incomplete.";
    const message = errorMessage(error);
    if (message.includes("not configured")) {
      return succeed({ ...research, mock: true, note: "iRacing API not configured. Enable in Settings." });
    }
    return fail(message);
  }

  const member = chosenMember(found, driverName);
  if (member) {
    try {
      const profile = await getMemberProfile(member.custId);
      const road = licenceOf(profile, ROAD_CATEGORY);
      research.iracingProfile = {
        found: true,
        custId: profile.custId,
        ...(road ? { iRating: road.iRating, safetyRating: road.safetyRating.toFixed(2), license: road.licenseLevelName } : {}),
        memberSince: profile.memberSince,
      };
    } catch {
      research.iracingProfile = { found: true, custId: member.custId };
    }
    if (currentTrack) {
      try {
        const atTrack = recordsAtTrack(await getMemberBests(member.custId), currentTrack);
        if (atTrack.length > 0) {
          research.trackHistory = { hasData: true, bestLap: memberLapText(fastestBest(atTrack)), experience: atTrack.length };
        }
      } catch {
        // Research goes on without the track history.
      }
    }
    try {
      const summary = summarizeRaces(await getRecentRaces(member.custId));
      if (summary) {
        research.recentForm = {
          hasData: true,
          avgFinish: roundTo(summary.meanFinish, 1),
          wins: summary.wins,
          podiums: summary.podiums,
          incidents: roundTo(summary.meanIncidents, 1),
        };
      }
    } catch {
      // Research goes on without the recent form.
    }
  }

  if (args.includeWeb !== false) {
    try {
      const reply = await cloudToolCall<WebSearchReply>("web_search", { query: `${driverName} iRacing simracing`, numResults: 3 });
      const results = Array.isArray(reply?.results) ? reply.results : [];
      if (results.length > 0 || reply?.answer) {
        research.webInfo = { found: true, summary: reply.answer, links: results.slice(0, 3).map((result) => result.url) };
      }
    } catch {
      // Research goes on without the web presence.
    }
  }

  research.threatLevel = assessThreatLevel(research);
  research.recommendation = buildOpponentRecommendation(research, currentTrack);
  return succeed(research);
}

// How a failed live read reaches the model from the opponent analysis tools.
function liveFailure(noSimulator: string, placeholder?: () => ToolOutcome) {
  return (error: unknown): ToolOutcome => {
    const failure = simBridgeFailureOf(error);
    if (failure.kind === "not connected") return fail(noSimulator);
    if (failure.kind === "not implemented" && placeholder) return placeholder();
    return fail(errorMessage(error));
  };
}

function paceOf(name: string, theirBest: number | null | undefined, yourBest: number | null | undefined, relative: string) {
  if (!givenNonZero(theirBest) || !givenNonZero(yourBest)) {
    return { analysis: "Insufficient data for pace comparison", recommendation: "" };
  }
  const d = theirBest - yourBest;
  if (d < -0.5) {
    return {
      analysis: `${name} is ${Math.abs(d).toFixed(2)}s faster on best lap`,
      recommendation:
        relative === "behind"
          ? "They're faster - consider letting them by cleanly to save time"
          : "You'll need to push hard to catch or keep up with them",
    };
  }
  if (d > 0.5) {
    return {
      analysis: `You are ${d.toFixed(2)}s faster on best lap`,
      recommendation:
        relative === "behind" ? "You have the pace - gap should grow naturally" : "You're faster - look for a clean overtake opportunity",
    };
  }
  return { analysis: "Similar pace - within 0.5s on best laps", recommendation: "Evenly matched - race smart, avoid incidents" };
}

// The driver's road licence; nothing when the statistics cannot tell.
async function roadLicenceOf(name: string) {
  try {
    const member = chosenMember(await searchDrivers(name), name);
    if (!member) return null;
    const road = licenceOf(await getMemberProfile(member.custId), ROAD_CATEGORY);
    return road ?? null;
  } catch {
    return null;
  }
}

async function analyzeDriver(args: ToolArguments): Promise<ToolOutcome> {
  const target = (args.target as string).toLowerCase();
  const standings = await getStandings();
  const session = await getSession();
  if (standings.playerIdx === null) return fail("Player not found in session");
  const player = playerStandingOf(standings);
  if (!player) return fail("Player standing not found");

  let other: LiveStanding | undefined;
  if (target === "ahead") {
    other = standingAt(standings, player.position - 1);
    if (!other) return succeed({ found: false, message: "You are in first place - no one ahead!" });
  } else if (target === "behind") {
    other = standingAt(standings, player.position + 1);
    if (!other) return succeed({ found: false, message: "You are in last place - no one behind!" });
  } else {
    const named = standings.drivers.find((driver) => driver.name.toLowerCase().includes(target));
    if (!named) return succeed({ found: false, message: `No driver found matching "${target}"` });
    other = standings.standings.find((standing) => standing.carIdx === named.carIdx);
  }
  if (!other) return fail("Driver standing not found");
  const driver = driverOf(standings, other.carIdx);
  if (!driver) return fail("Driver info not found");

  const relative = other.position < player.position ? "ahead" : other.position > player.position ? "behind" : "same position";
  const gap = intervalBetween(standings, player, other) ?? 0;
  const pace = paceOf(driver.name, other.bestLapTime, player.bestLapTime, relative);
  let recommendation = pace.recommendation;
  const road = await roadLicenceOf(driver.name);
  if (road && road.safetyRating < 2) recommendation += " ⚠️ Low SR - give extra room!";
  return succeed({
    found: true,
    driver: { name: driver.name, car: driver.car.name, position: other.position, relative, gap: `${Math.abs(gap).toFixed(2)}s` },
    pace: {
      theirBestLap: lapText(other.bestLapTime),
      yourBestLap: lapText(player.bestLapTime),
      theirLastLap: lapText(other.lastLapTime),
      yourLastLap: lapText(player.lastLapTime),
      analysis: pace.analysis,
    },
    iracingProfile: road ? { iRating: road.iRating, safetyRating: road.safetyRating.toFixed(2), license: road.licenseLevelName } : null,
    recommendation,
    track: session.track.name,
  });
}

interface Threat {
  type: "opportunity" | "pressure";
  driver: string;
  detail: string;
}

function strategyLine(threats: readonly Threat[]): string {
  const opportunity = threats.some((threat) => threat.type === "opportunity");
  const pressure = threats.some((threat) => threat.type === "pressure");
  if (opportunity && pressure) return "Attack mode! Push to catch the car ahead before the one behind catches you.";
  if (opportunity) return "Attack opportunity. Close the gap and look for a pass.";
  if (pressure) return "Under pressure. Focus on hitting your marks and defend when needed.";
  return "Clean air ahead. Focus on consistent lap times.";
}

async function raceSituation(): Promise<ToolOutcome> {
  const [standings, session, telemetry] = await Promise.all([getStandings(), getSession(), getTelemetry()]);
  if (standings.playerIdx === null) return fail("Player not in session");
  const player = playerStandingOf(standings);
  if (!player) return fail("Player standing not found");
  const nameOf = (standing: LiveStanding) => driverOf(standings, standing.carIdx)?.name || "Unknown";

  const nearbyDrivers = standingsAround(standings, player.position)
    .sort((a, b) => a.position - b.position)
    .map((standing) => {
      const driver = driverOf(standings, standing.carIdx);
      return {
        position: standing.position,
        name: driver?.name || "Unknown",
        car: driver?.car.name || "Unknown",
        isPlayer: driver?.isPlayer ?? false,
        gap: standing.gapAhead,
        bestLap: standing.bestLapTime,
        lastLap: standing.lastLapTime,
        inPits: standing.inPits,
      };
    });

  let fuel = null;
  if (givenNonZero(telemetry.fuelPerLap) && session.lapsTotal) {
    const lapsLeft = session.lapsTotal - telemetry.lap;
    fuel = {
      current: telemetry.fuelLiters.toFixed(1),
      perLap: telemetry.fuelPerLap.toFixed(2),
      lapsRemaining: lapsLeft,
      needsPit: telemetry.fuelLiters < lapsLeft * telemetry.fuelPerLap,
    };
  }

  const threats: Threat[] = [];
  const ahead = standingAt(standings, player.position - 1);
  // The player's own gap ahead is the interval to the car in front.
  if (ahead && typeof player.gapAhead === "number" && player.gapAhead < 1) {
    const name = nameOf(ahead);
    threats.push({ type: "opportunity", driver: name, detail: `${name} is only ${player.gapAhead.toFixed(1)}s ahead. Overtake opportunity!` });
  }
  const behind = standingAt(standings, player.position + 1);
  if (behind && typeof behind.gapAhead === "number" && behind.gapAhead < 0.5) {
    const name = nameOf(behind);
    threats.push({
      type: "pressure",
      driver: name,
      detail: `${name} is right on your tail (${Math.abs(behind.gapAhead).toFixed(1)}s). Defend or push!`,
    });
  }

  let remaining = "Unknown";
  if (session.timeRemaining) remaining = formatTimeRemaining(session.timeRemaining);
  else if (session.lapsTotal) remaining = `${session.lapsTotal - telemetry.lap} laps`;

  return succeed({
    session: { type: session.sessionType, track: session.track.name, flag: session.flag, remaining },
    position: {
      current: player.position,
      total: standings.standings.length,
      ...(typeof player.gapToLeader === "number" ? { gapToLeader: player.gapToLeader.toFixed(1) } : {}),
    },
    nearbyDrivers,
    threats,
    fuel,
    strategy: strategyLine(threats),
  });
}

async function driverCar(args: ToolArguments): Promise<ToolOutcome> {
  const text = (args.driverName as string).toLowerCase();
  const standings = await getStandings();
  const matches = standings.drivers.filter((driver) => driver.name.toLowerCase().includes(text));
  if (matches.length === 0) return succeed({ found: false, message: `No driver found matching "${text}" in current session.` });
  return succeed({
    found: true,
    matchCount: matches.length,
    drivers: matches.map((driver) => {
      const standing = standings.standings.find((s) => s.carIdx === driver.carIdx);
      return {
        name: driver.name,
        car: driver.car.name,
        carId: driver.car.id,
        isPlayer: driver.isPlayer,
        position: standing?.position ?? null,
        bestLap: lapText(standing?.bestLapTime),
        lastLap: lapText(standing?.lastLapTime),
        lapsComplete: standing?.lapsCompleted ?? 0,
      };
    }),
  });
}

export const researchTools: AssistantTool[] = [
  {
    name: "research_driver",
    description:
      "Comprehensive research on a driver by name. Searches iRacing for their profile, checks their track record, recent race history, and web presence. Use when you want to know everything about an opponent.",
    category: "research",
    location: "cloud",
    requiresAuth: true,
    rateLimit: 3,
    cacheable: true,
    cacheTTL: 600,
    parameters: {
      type: "object",
      properties: {
        driverName: { type: "string", description: "The driver's name to research" },
        currentTrack: { type: "string", description: "Current track name for track-specific analysis" },
        includeWeb: { type: "boolean", description: "Include web search for social/streaming presence (default: true)" },
      },
      required: ["driverName"],
    },
    execute: researchDriver,
  },
  {
    name: "analyze_driver",
    description:
      "Get comprehensive analysis of a driver. Can analyze the driver ahead, behind, or search by name. Includes their iRacing stats, performance at this track, and racing recommendations.",
    category: "telemetry",
    location: "local",
    cacheable: false,
    parameters: {
      type: "object",
      properties: { target: { type: "string", description: "Which driver to analyze: 'ahead', 'behind', or a driver name" } },
      required: ["target"],
    },
    execute: answeringFailures(analyzeDriver, liveFailure("No simulator connected")),
  },
  {
    name: "get_race_situation_analysis",
    description:
      "Get comprehensive analysis of the current race situation. Analyzes nearby drivers, their pace, incidents, and provides strategic recommendations.",
    category: "telemetry",
    location: "local",
    cacheable: false,
    parameters: {
      type: "object",
      properties: { analysisDepth: { type: "string", enum: ["quick", "detailed"], description: "How deep to analyze" } },
    },
    execute: answeringFailures(
      raceSituation,
      liveFailure("No simulator connected", () => succeed({ mock: true, note: "Requires sim-bridge connection" })),
    ),
  },
  {
    name: "lookup_driver_car",
    description:
      "Find what car a driver is running in the current live session. Search by driver name (partial match). Also returns their position, last lap, and best lap. Use when the user asks 'what car is X driving?' or wants to know about a specific competitor's setup.",
    category: "telemetry",
    location: "local",
    cacheable: false,
    parameters: {
      type: "object",
      properties: { driverName: { type: "string", description: "Full or partial driver name to search for in current session" } },
      required: ["driverName"],
    },
    execute: answeringFailures(driverCar, liveFailure("No simulator connected.")),
  },
];

export function registerResearchTools(): void {
  registerToolGroup(researchTools, (count) => log.ai.debug("Registered research tools", { count }));
}
