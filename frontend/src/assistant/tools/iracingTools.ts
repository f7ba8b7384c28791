// The iRacing group: the driver's and other members' online racing
// statistics. A statistics command that is not built or not configured
// answers placeholder data marked `mock`; any other failure reaches the model
// under the tool's own prefix.

import { log } from "../../lib/logger";
import {
  type CustId,
  getCareerStats,
  getMemberBests,
  getMemberProfile,
  getRecentRaces,
  searchDrivers,
} from "../../live/racingStatistics";
import type { License, MemberBest } from "../../live/racingStatisticsRecords";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { errorMessage, toolFailure, type ToolOutcome, succeed } from "../toolOutcome";
import {
  bestSeconds,
  fastestBest,
  licenceOf,
  memberLapText,
  OVAL_CATEGORY,
  recordsAtTrack,
  recordsOfCar,
  ROAD_CATEGORY,
  summarizeRaces,
} from "./iracing/memberStatistics";
import { roundTo } from "./shared/rounding";

const notConfiguredNote = "iRacing API credentials not configured";

const isUnbuiltStatistics = (message: string) => message.includes("not implemented") || message.includes("not configured");

// The tool's answer, placeholder data when the statistics are not set up,
// else the failure under the tool's prefix.
function statisticsTool(
  failed: string,
  placeholder: (args: ToolArguments) => unknown,
  body: (args: ToolArguments) => Promise<unknown>,
) {
  return async (args: ToolArguments): Promise<ToolOutcome> => {
    try {
      return succeed(await body(args));
    } catch (error) {
      if (isUnbuiltStatistics(errorMessage(error))) return succeed(placeholder(args));
      return toolFailure(error, failed);
    }
  };
}

// A member's id as the model sent it: an id written as text ("123456") is the
// number it spells. Only a left-out id means the signed-in member: any other
// value goes to the command as it is and meets its refusal there, rather than
// quietly answering with the driver's own statistics.
function memberIdOf(value: unknown): CustId {
  if (typeof value !== "string" || !/^\s*\d+\s*$/.test(value)) return value;
  const id = Number(value);
  return Number.isSafeInteger(id) ? id : value;
}
const custIdOf = (args: ToolArguments): CustId => memberIdOf(args.custId);
const shownCustId = (custId: CustId) => custId ?? "self";
const fixed = (value: number, decimals: number) => value.toFixed(decimals);

function licenceSummary(licence: License | undefined) {
  return licence ? { license: licence.licenseLevelName, iRating: licence.iRating, safetyRating: fixed(licence.safetyRating, 2) } : null;
}

async function memberSearch(args: ToolArguments) {
  const searchTerm = args.searchTerm as string;
  const found = await searchDrivers(searchTerm);
  if (found.length === 0) return { found: false, message: `No iRacing members found matching "${searchTerm}"` };
  return {
    found: true,
    searchTerm,
    results: found.map((member) => ({ custId: member.custId, name: member.displayName, club: member.clubName, country: member.countryCode })),
    resultCount: found.length,
  };
}

async function memberProfile(args: ToolArguments) {
  const profile = await getMemberProfile(custIdOf(args));
  return {
    custId: profile.custId,
    name: profile.displayName,
    club: profile.clubName,
    memberSince: profile.memberSince,
    lastActive: profile.lastLogin,
    road: licenceSummary(licenceOf(profile, ROAD_CATEGORY)),
    oval: licenceSummary(licenceOf(profile, OVAL_CATEGORY)),
    allLicenses: profile.licenses.map((licence) => ({
      category: licence.categoryName,
      license: licence.licenseLevelName,
      iRating: licence.iRating,
      sr: fixed(licence.safetyRating, 2),
    })),
  };
}

async function recentRaces(args: ToolArguments) {
  const custId = custIdOf(args);
  const limit = typeof args.limit === "number" && args.limit !== 0 ? args.limit : 10;
  const races = (await getRecentRaces(custId)).slice(0, limit);
  const summary = summarizeRaces(races);
  return {
    custId: shownCustId(custId),
    raceCount: races.length,
    races: races.map((race) => ({
      series: race.seriesName,
      track: race.trackName,
      car: race.carName,
      date: race.sessionStartTime,
      started: race.startPosition,
      finished: race.finishPosition,
      positionsGained: race.startPosition - race.finishPosition,
      incidents: race.incidents,
      laps: race.lapsComplete,
      lapsLed: race.lapsLed,
      sof: race.strengthOfField,
      iRatingChange: race.iRatingChange,
      newIRating: race.newIRating,
    })),
    summary: {
      avgFinish: summary ? Math.round(summary.meanFinish) : null,
      wins: summary?.wins ?? 0,
      podiums: summary?.podiums ?? 0,
      avgIncidents: summary ? roundTo(summary.meanIncidents, 1) : null,
    },
  };
}

const optionalLapText = (time: number | undefined) => (time ? memberLapText(time) : null);

function recordEntry(record: MemberBest) {
  const best = record.bestLapTime ?? 0;
  return {
    track: record.trackName,
    car: record.carName,
    bestLap: memberLapText(best),
    bestLapSeconds: bestSeconds(best),
    qualifyTime: optionalLapText(record.bestQualifyTime),
    raceTime: optionalLapText(record.bestRaceLapTime),
    date: record.eventDate,
  };
}

async function trackRecords(args: ToolArguments) {
  const custId = custIdOf(args);
  const trackName = typeof args.trackName === "string" ? args.trackName : "";
  const carName = typeof args.carName === "string" ? args.carName : "";
  let kept = await getMemberBests(custId);
  if (trackName) kept = recordsAtTrack(kept, trackName);
  if (carName) kept = recordsOfCar(kept, carName);
  return {
    custId: shownCustId(custId),
    filter: { track: trackName || "all", car: carName || "all" },
    recordCount: kept.length,
    records: kept.slice(0, 20).map(recordEntry),
  };
}

async function careerStats(args: ToolArguments) {
  const custId = custIdOf(args);
  const categories = await getCareerStats(custId);
  const sum = (key: "starts" | "wins" | "top5" | "poles" | "laps" | "lapsLed") =>
    categories.reduce((total, category) => total + category[key], 0);
  const starts = sum("starts");
  const wins = sum("wins");
  return {
    custId: shownCustId(custId),
    totals: {
      starts,
      wins,
      top5: sum("top5"),
      poles: sum("poles"),
      laps: sum("laps"),
      lapsLed: sum("lapsLed"),
      winPercentage: starts > 0 ? roundTo((wins / starts) * 100, 1) : 0,
    },
    byCategory: categories.map((category) => ({
      category: category.categoryName,
      starts: category.starts,
      wins: category.wins,
      top5: category.top5,
      poles: category.poles,
      avgStart: fixed(category.avgStartPosition, 1),
      avgFinish: fixed(category.avgFinishPosition, 1),
      avgIncidents: fixed(category.avgIncidents, 1),
      winPct: `${fixed(category.winPercentage, 1)}%`,
    })),
  };
}

async function driversAtTrack(args: ToolArguments) {
  const trackName = args.trackName as string;
  const first = memberIdOf(args.driver1CustId);
  const second = memberIdOf(args.driver2CustId);
  const [bests1, bests2, profile1, profile2] = await Promise.all([
    getMemberBests(first),
    getMemberBests(second),
    getMemberProfile(first),
    getMemberProfile(second),
  ]);
  const records1 = recordsAtTrack(bests1, trackName);
  const records2 = recordsAtTrack(bests2, trackName);
  const best1 = fastestBest(records1);
  const best2 = fastestBest(records2);
  let comparison = "No comparison available";
  let recommendation = "Insufficient data to make a recommendation.";
  if (best1 !== null && best2 !== null) {
    const d = bestSeconds(best1 - best2);
    if (d > 0) comparison = `${profile2.displayName} is ${Math.abs(d).toFixed(3)}s faster at this track`;
    else if (d < 0) comparison = `${profile1.displayName} is ${Math.abs(d).toFixed(3)}s faster at this track`;
    else comparison = "Both drivers have identical best laps";
    if (best2 < best1)
      recommendation = `${profile2.displayName} has a faster personal best. Consider yielding in close battles to minimize incidents.`;
    else if (best1 < best2) recommendation = "You have the faster personal best. You may be able to pull away if given clean air.";
  }
  const driver = (profile: typeof profile1, best: number | null, records: MemberBest[]) => ({
    name: profile.displayName,
    custId: profile.custId,
    iRating: licenceOf(profile, ROAD_CATEGORY)?.iRating ?? 0,
    bestLap: best === null ? "No data" : memberLapText(best),
    trackExperience: records.length,
  });
  return {
    track: trackName,
    driver1: driver(profile1, best1, records1),
    driver2: driver(profile2, best2, records2),
    comparison,
    recommendation,
  };
}

const custIdParameter = (description: string) => ({ custId: { type: "number", description } });

const statisticsDeclaration = { category: "research", location: "cloud", requiresAuth: true, cacheable: true } as const;

export const iracingTools: AssistantTool[] = [
  {
    name: "search_iracing_member",
    description:
      "Search for iRacing members by name or customer ID. Use this to find a driver's iRacing profile. Returns matching members with their customer IDs.",
    ...statisticsDeclaration,
    rateLimit: 10,
    cacheTTL: 300,
    parameters: {
      type: "object",
      properties: { searchTerm: { type: "string", description: "Driver name or customer ID to search for" } },
      required: ["searchTerm"],
    },
    execute: statisticsTool(
      "Failed to search iRacing",
      (args) => ({
        found: true,
        searchTerm: args.searchTerm,
        results: [{ custId: 123456, name: args.searchTerm, club: "Unknown Club", country: "US" }],
        mock: true,
        note: "iRacing API credentials not configured. Configure in Settings.",
      }),
      memberSearch,
    ),
  },
  {
    name: "get_iracing_profile",
    description:
      "Get an iRacing member's profile including iRating, Safety Rating, license level, and club. If no customer ID is provided, returns the authenticated user's profile.",
    ...statisticsDeclaration,
    rateLimit: 10,
    cacheTTL: 300,
    parameters: { type: "object", properties: custIdParameter("iRacing customer ID. Leave empty for your own profile.") },
    execute: statisticsTool(
      "Failed to get profile",
      (args) => ({
        custId: custIdOf(args) ?? 0,
        name: "Driver Name",
        club: "Demo Club",
        memberSince: "2020-01-01",
        road: { license: "A 4.99", iRating: 2500, safetyRating: "4.99" },
        mock: true,
        note: notConfiguredNote,
      }),
      memberProfile,
    ),
  },
  {
    name: "get_iracing_recent_races",
    description:
      "Get a member's recent race results including finishing positions, incidents, iRating changes, and track/car info. Great for analyzing a driver's recent performance.",
    ...statisticsDeclaration,
    rateLimit: 10,
    cacheTTL: 300,
    parameters: {
      type: "object",
      properties: {
        ...custIdParameter("iRacing customer ID. Leave empty for your own races."),
        limit: { type: "number", description: "Number of recent races to return (default: 10)" },
      },
    },
    execute: statisticsTool(
      "Failed to get recent races",
      (args) => ({ custId: shownCustId(custIdOf(args)), raceCount: 0, races: [], mock: true, note: notConfiguredNote }),
      recentRaces,
    ),
  },
  {
    name: "get_iracing_track_records",
    description:
      "Get a member's best lap times across tracks. Can filter by specific track or car. Use to compare lap times between drivers at a specific track.",
    ...statisticsDeclaration,
    rateLimit: 10,
    cacheTTL: 300,
    parameters: {
      type: "object",
      properties: {
        ...custIdParameter("iRacing customer ID. Leave empty for your own records."),
        trackName: { type: "string", description: "Filter by track name (partial match supported)" },
        carName: { type: "string", description: "Filter by car name (partial match supported)" },
      },
    },
    execute: statisticsTool(
      "Failed to get track records",
      (args) => ({ custId: shownCustId(custIdOf(args)), recordCount: 0, records: [], mock: true, note: notConfiguredNote }),
      trackRecords,
    ),
  },
  {
    name: "get_iracing_career_stats",
    description:
      "Get comprehensive career statistics for an iRacing member including starts, wins, podiums, average finish, and more across all categories.",
    ...statisticsDeclaration,
    rateLimit: 10,
    cacheTTL: 600,
    parameters: { type: "object", properties: custIdParameter("iRacing customer ID. Leave empty for your own stats.") },
    execute: statisticsTool(
      "Failed to get career stats",
      (args) => ({
        custId: shownCustId(custIdOf(args)),
        totals: { starts: 0, wins: 0, top5: 0, poles: 0, laps: 0 },
        byCategory: [],
        mock: true,
        note: notConfiguredNote,
      }),
      careerStats,
    ),
  },
  {
    name: "compare_drivers_at_track",
    description:
      "Compare two drivers' performance at a specific track. Shows best lap times, recent races at that track, and experience level. Perfect for evaluating an opponent.",
    ...statisticsDeclaration,
    rateLimit: 5,
    cacheTTL: 300,
    parameters: {
      type: "object",
      properties: {
        driver1CustId: { type: "number", description: "First driver's customer ID (leave empty for yourself)" },
        driver2CustId: { type: "number", description: "Second driver's customer ID" },
        trackName: { type: "string", description: "Track name to compare performance at" },
      },
      required: ["driver2CustId", "trackName"],
    },
    execute: statisticsTool(
      "Failed to compare drivers",
      (args) => ({
        track: args.trackName,
        driver1: { name: "You", bestLap: "N/A" },
        driver2: { name: "Opponent", bestLap: "N/A" },
        comparison: "Unable to compare - iRacing API not configured",
        mock: true,
      }),
      driversAtTrack,
    ),
  },
];

export function registerIRacingTools(): void {
  registerToolGroup(iracingTools, (count) => log.ai.debug("Registered iRacing tools", { count }));
}
