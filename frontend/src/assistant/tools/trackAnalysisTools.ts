// The track analysis group: the learned track map, corner feedback and lap
// analysis, answered from what the track mapper and the live corner coach
// hold in memory. An empty state is a successful answer with a status and a
// message the assistant can pass on.

import { analyzeDrivingStyle } from "../../coaching/drivingStyle";
import { externalInsightRegistry } from "../../coaching/externalInsightRegistry";
import { liveCoach } from "../../coaching/liveCoach";
import { signed } from "../../coaching/numberText";
import { mean, populationStdDev } from "../../coaching/statistics";
import { trackMapper } from "../../coaching/trackMapper";
import type { LapRecord } from "../../coaching/trackRecords";
import { log } from "../../lib/logger";
import type { AssistantTool, ToolParameters } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { succeed } from "../toolOutcome";
import { answeringFailures } from "./answeringFailures";
import { lapCountArgument } from "./lapCountArgument";

// No provider is connected in this application; the examples tell the model what kind would be.
const PROVIDER_EXAMPLES = { platform: "community lap-telemetry platforms", school: "racing-school coaching services" };

const kph = (speed: number) => `${Math.round(speed)} kph`;
const seconds = (value: number) => `${value.toFixed(3)}s`;
const signedSeconds = (value: number) => `${signed(value, 3)}s`;
const percent = (share: number) => `${(share * 100).toFixed(0)}%`;
const noArguments: ToolParameters = { type: "object", properties: {} };
const lapCountParameter = (description: string): ToolParameters => ({
  type: "object",
  properties: { lastNLaps: { type: "number", description } },
});

function tool(name: string, description: string, parameters: ToolParameters, body: AssistantTool["execute"]): AssistantTool {
  return { name, description, category: "sim-bridge", location: "local", parameters, execute: answeringFailures(body) };
}

const getTrackMap = tool(
  "get_track_map",
  "Get the learned track map for the current track. Returns corner profiles with reference speeds, brake points, apex locations, and mini-sector times. Only available after 2+ clean laps. Use this to understand track layout and give corner-specific advice.",
  noArguments,
  async () => {
    const map = trackMapper.getTrackMap();
    if (map === null) return succeed({ status: "no_track", message: "No track is currently being mapped. Need to be in a session." });
    if (!map.isLearned)
      return succeed({
        status: "learning",
        trackName: map.trackName,
        trackLength: map.trackLength,
        lapsRecorded: map.lapsRecorded,
        cornersDetected: map.corners.length,
        message: `Track is being learned. ${map.lapsRecorded}/2 clean laps complete. ${map.corners.length} corners detected so far.`,
      });
    return succeed({
      status: "learned",
      trackName: map.trackName,
      trackLength: Math.round(map.trackLength),
      totalCorners: map.corners.length,
      bestLapTime: map.bestLapTime,
      lapsRecorded: map.lapsRecorded,
      corners: map.corners.map((corner) => ({
        label: corner.label,
        direction: corner.direction,
        severity: percent(corner.severity),
        brakeSpeed: kph(corner.refBrakeSpeed),
        apexSpeed: kph(corner.refApexSpeed),
        exitSpeed: kph(corner.refExitSpeed),
        apexGear: corner.refApexGear,
        miniSectorTime: corner.bestMiniSectorTime ? seconds(corner.bestMiniSectorTime) : "N/A",
      })),
    });
  },
);

const getProblemCorners = tool(
  "get_problem_corners",
  'Identify which corners the driver is consistently struggling with. Returns corners where the driver frequently loses time, with suggestions for improvement. Based on live coaching feedback data from the last 5 laps. Use this to give targeted advice like "You\'re losing time in T3 — try carrying 5 more kph through the apex."',
  lapCountParameter("Number of recent laps to analyze (default: 5)"),
  async ({ lastNLaps }) => {
    if (!liveCoach.isActive()) return succeed({ status: "inactive", message: "Live corner coaching is not active. Need 2+ clean laps for track learning." });
    const n = lapCountArgument(lastNLaps, 5);
    const problems = liveCoach.getProblemCorners(n);
    if (problems.length === 0)
      return succeed({ status: "clean", message: "No consistent problem corners detected. Driver is performing well across all corners." });
    return succeed({
      status: "issues_found",
      analysisPeriod: `last ${n} laps`,
      problemCorners: problems.map((problem) => ({
        corner: problem.corner,
        issue: problem.category,
        avgSpeedDelta: `${problem.avgDelta} kph`,
        occurrences: problem.occurrences,
        suggestion: problem.suggestion,
      })),
    });
  },
);

const getCurrentLapFeedback = tool(
  "get_current_lap_feedback",
  "Get the corner-by-corner feedback from the current lap. Shows which corners had corrections, praise, or info. Use this after a lap to give a detailed lap review with corner-specific insights.",
  noArguments,
  async () => {
    const summary = liveCoach.getLapSummary();
    return succeed({
      totalFeedback: summary.cornersFeedback,
      corrections: summary.corrections,
      praises: summary.praises,
      worstCorner: summary.worstCorner,
      bestCorner: summary.bestCorner,
      details: liveCoach.getCurrentLapFeedback().map((feedback) => ({
        corner: feedback.corner.label,
        category: feedback.category,
        urgency: feedback.urgency,
        message: feedback.message,
        delta: feedback.delta,
      })),
    });
  },
);

const getMiniSectorBreakdown = tool(
  "get_mini_sector_breakdown",
  "Get a detailed breakdown of the track by mini-sectors (one per corner). Shows reference speeds for braking, apex, and exit at each corner. Use this to explain to the driver where on the track they should focus.",
  noArguments,
  async () => {
    const sectors = trackMapper.getMiniSectorBreakdown();
    if (sectors.length === 0) return succeed({ status: "no_data", message: "No track data available. Drive 2+ clean laps to learn the track." });
    const map = trackMapper.getTrackMap();
    return succeed({ trackName: map?.trackName ?? "Unknown", bestLapTime: map?.bestLapTime ?? null, sectors });
  },
);

// The two laps to compare: "last_two", "<a>_vs_<b>" (a missing lap number
// falls back to the newest, b to the oldest), or, for "last_vs_best" and
// anything else, the newest against the fastest other lap.
function lapsToCompare(records: LapRecord[], compare: string): [LapRecord, LapRecord] {
  const newest = records[records.length - 1];
  if (compare === "last_two") return [newest, records[records.length - 2]];
  const split = compare === "last_vs_best" ? -1 : compare.indexOf("_vs_");
  if (split >= 0) {
    const [a, b] = [compare.slice(0, split), compare.slice(split + 4)].map((part) => parseInt(part, 10));
    return [records.find((record) => record.lapNumber === a) ?? newest, records.find((record) => record.lapNumber === b) ?? records[0]];
  }
  const fastest = (list: LapRecord[]) => list.reduce((best, record) => (record.lapTime < best.lapTime ? record : best));
  const best = fastest(records);
  return [newest, best === newest ? fastest(records.filter((record) => record !== newest)) : best];
}

const wholeKph = (a: number, b: number) => `${signed(Math.round(a - b), 0)} kph`;

const compareLapsDetailed = tool(
  "compare_laps_detailed",
  'Compare two laps in detail — corner by corner with mini-sector deltas, speed differences at brake/apex/exit, and time gained/lost per corner. Use this when driver asks "where did I lose time?" or "compare my last lap to my best". Shows exactly which corners improved or worsened.',
  {
    type: "object",
    properties: {
      compare: { type: "string", description: "What to compare: 'last_vs_best' (default), 'last_two', or specific lap numbers like '5_vs_3'" },
    },
  },
  async ({ compare }) => {
    const records = trackMapper.getLapRecords();
    if (records.length < 2)
      return succeed({ status: "insufficient_data", message: `Only ${records.length} lap(s) recorded. Need at least 2 clean laps to compare.` });
    const [a, b] = lapsToCompare(records, typeof compare === "string" ? compare : "last_vs_best");
    const corners = a.cornerSectors.flatMap((sector) => {
      const other = b.cornerSectors.find((candidate) => candidate.cornerNumber === sector.cornerNumber);
      if (other === undefined) return [];
      const delta = Math.round((sector.time - other.time) * 1000) / 1000;
      return [
        {
          corner: sector.corner,
          timeDelta: signedSeconds(delta),
          timeImproved: delta < -0.05,
          timeLost: delta > 0.05,
          apexSpeedDelta: wholeKph(sector.apexSpeed, other.apexSpeed),
          exitSpeedDelta: wholeKph(sector.exitSpeed, other.exitSpeed),
          brakeSpeedDelta: wholeKph(sector.brakeSpeed, other.brakeSpeed),
          delta,
        },
      ];
    });
    const byLoss = [...corners].sort((x, y) => y.delta - x.delta);
    const named = (entry: (typeof corners)[number] | undefined) => (entry === undefined ? null : `${entry.corner}: ${entry.timeDelta}`);
    return succeed({
      comparison: `Lap ${a.lapNumber} vs Lap ${b.lapNumber}`,
      lapATime: a.lapTime.toFixed(3),
      lapBTime: b.lapTime.toFixed(3),
      overallDelta: signedSeconds(a.lapTime - b.lapTime),
      cornersCompared: corners.length,
      biggestTimeLoss: named(byLoss[0]),
      biggestTimeGain: named(byLoss[byLoss.length - 1]),
      corners: corners.map(({ delta: _, ...entry }) => entry),
    });
  },
);

const getDrivingStyleAnalysis = tool(
  "get_driving_style_analysis",
  'Analyze the driver\'s driving style from recent telemetry. Reports on: throttle/brake smoothness, trail braking usage, G-force utilization, corner entry vs exit strengths, braking consistency. Use this for detailed technique feedback like "you brake too hard", "try more trail braking", "your throttle application is too aggressive".',
  lapCountParameter("Number of recent laps to analyze (default: 3)"),
  async ({ lastNLaps }) => {
    const n = lapCountArgument(lastNLaps, 3);
    const laps = trackMapper.getLapSpines().slice(-n);
    if (laps.length === 0) return succeed({ status: "no_data", message: "No telemetry data available. Drive some clean laps first." });
    const style = analyzeDrivingStyle(laps);
    return succeed({
      lapsAnalyzed: laps.length,
      baselineQuality: liveCoach.getBaselineStatus().quality,
      throttleAnalysis: {
        avgApplication: `${style.avgThrottleOnSpeed.toFixed(0)} kph when throttle >50%`,
        smoothness: style.throttleSmoothness,
        avgFullThrottlePct: `${percent(style.avgFullThrottlePct)} of lap on full throttle`,
      },
      brakeAnalysis: {
        avgInitialPressure: `${percent(style.avgBrakeInitialPressure)} average initial brake pressure`,
        hardBrakingEvents: style.hardBrakingEvents,
        trailBrakingPct: `${percent(style.trailBrakingPct)} of braking zones use trail braking`,
        smoothness: style.brakeSmoothness,
      },
      gForceUtilization: {
        avgPeakLatG: `${style.avgPeakLatG.toFixed(2)}g lateral`,
        avgPeakLonG: `${style.avgPeakLonG.toFixed(2)}g longitudinal`,
        combinedGEfficiency: style.combinedGNote,
      },
      cornerProfile: { entryStrength: style.entryStrength, exitStrength: style.exitStrength, overallTendency: style.tendency },
      problemCorners: liveCoach
        .getProblemCorners(n)
        .slice(0, 3)
        .map((problem) => ({ corner: problem.corner, issue: problem.category, avgDelta: `${problem.avgDelta} kph`, suggestion: problem.suggestion })),
      recommendations: style.recommendations,
    });
  },
);

const MAX_LAP_HISTORY = 20;

// Over the last three laps: each no slower than the one before, else each no faster.
function lapTrend(times: number[]): "improving" | "worsening" | "mixed" {
  if (times.length < 3) return "mixed";
  const [a, b, c] = times.slice(-3);
  if (b <= a && c <= b) return "improving";
  if (b >= a && c >= b) return "worsening";
  return "mixed";
}

const getLapHistory = tool(
  "get_lap_history",
  'Get lap time history with per-corner mini-sector breakdowns. Shows trends: which laps improved, which corners gained/lost time across laps. Great for answering "am I improving?", "show my lap times", "where am I losing time compared to earlier?"',
  lapCountParameter("Number of recent laps to return (default: 5, max: 20)"),
  async ({ lastNLaps }) => {
    const records = trackMapper.getLapRecords(Math.min(lapCountArgument(lastNLaps, 5), MAX_LAP_HISTORY));
    if (records.length === 0) return succeed({ status: "no_data", message: "No lap records available. Drive clean laps for the track to be learned." });
    const times = records.map((record) => record.lapTime);
    return succeed({
      trackName: trackMapper.getTrackMap()?.trackName ?? "Unknown",
      totalLapsRecorded: records.length,
      bestLapTime: Math.min(...times).toFixed(3),
      averageLapTime: mean(times).toFixed(3),
      trend: lapTrend(times),
      consistency: `${(times.length < 2 ? 0 : populationStdDev(times)).toFixed(3)}s std dev`,
      laps: records.map((record) => ({
        lap: record.lapNumber,
        time: record.lapTime.toFixed(3),
        delta: signedSeconds(record.deltaToBest),
        isPB: record.isPersonalBest,
        sectors: record.cornerSectors.map((sector) => ({
          corner: sector.corner,
          time: seconds(sector.time),
          deltaToBest: signedSeconds(sector.deltaToBest),
          apexSpeed: `${sector.apexSpeed} kph`,
          exitSpeed: `${sector.exitSpeed} kph`,
        })),
      })),
    });
  },
);

const getExternalInsights = tool(
  "get_external_insights",
  `Query external telemetry analysis providers (like ${PROVIDER_EXAMPLES.platform}, ${PROVIDER_EXAMPLES.school}) for additional insights. Returns community benchmarks, pro driver comparisons, or advanced analysis from connected services. Only works if an external provider is configured and connected.`,
  {
    type: "object",
    properties: {
      type: {
        type: "string",
        description: "What to query: 'benchmarks' for community best times, 'lap_analysis' for detailed lap review",
        enum: ["benchmarks", "lap_analysis"],
      },
    },
  },
  async ({ type }) => {
    if (externalInsightRegistry.getAvailable().length === 0)
      return succeed({
        status: "no_providers",
        registered: externalInsightRegistry.getStatus().map((provider) => `${provider.name} (${provider.available ? "connected" : "disconnected"})`),
        message: `No external analysis providers are currently connected. Future integrations like ${PROVIDER_EXAMPLES.platform} will appear here.`,
      });
    const track = trackMapper.getTrackMap()?.trackName ?? "";
    if (type === undefined || type === "benchmarks") {
      const results = await externalInsightRegistry.getBenchmarks(track, "");
      return succeed({
        type: "benchmarks",
        track,
        results: results.map(({ provider, benchmark }) => ({
          provider,
          bestTime: benchmark.bestTime,
          competitiveTime: benchmark.competitiveTime,
          source: benchmark.source,
          cornerTargets: benchmark.cornerTargets,
        })),
      });
    }
    const lap = trackMapper.getLastLapRecord();
    if (lap === null) return succeed({ status: "no_lap", message: "No completed lap to analyze." });
    const results = await externalInsightRegistry.getLapInsights(track, "", lap.lapTime);
    return succeed({
      type: "lap_analysis",
      lapTime: lap.lapTime,
      results: results.map(({ provider, insight }) => ({ provider, summary: insight.summary, corners: insight.corners, setupTips: insight.setupTips })),
    });
  },
);

export const trackAnalysisTools: AssistantTool[] = [
  getTrackMap,
  getProblemCorners,
  getCurrentLapFeedback,
  getMiniSectorBreakdown,
  compareLapsDetailed,
  getDrivingStyleAnalysis,
  getLapHistory,
  getExternalInsights,
];

export function registerTrackAnalysisTools(): void {
  registerToolGroup(trackAnalysisTools, (count) => log.ai.info(`Track analysis tools registered (${count} tools)`));
}
