// The track analysis tools over the page's own track mapper and live coach,
// fed synthetic 2 Hz laps as the collector feeds them; fresh for every test.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { analyzeDrivingStyle } from "../../src/coaching/drivingStyle";
import type { CornerFeedback } from "../../src/coaching/liveCoachRecords";
import type { TrackCorner } from "../../src/coaching/trackRecords";
import { logLines } from "../support/logLines";
import { type LapOptions, StintDriver, defaultCorners, syntheticLap } from "../support/syntheticLaps";

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
  vi.resetModules();
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2025, 4, 1));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function load() {
  const { trackAnalysisTools } = await import("../../src/assistant/tools/trackAnalysisTools");
  const { trackMapper } = await import("../../src/coaching/trackMapper");
  const { liveCoach } = await import("../../src/coaching/liveCoach");
  const { externalInsightRegistry } = await import("../../src/coaching/externalInsightRegistry");
  const call = async (name: string, args: Record<string, unknown> = {}) => {
    const answer = await trackAnalysisTools.find((t) => t.name === name)!.execute(args);
    expect(answer.success).toBe(true);
    return answer.data as Record<string, unknown>;
  };
  // Laps driven on a track, fed to the mapper and the running coach every poll.
  const session = (track = "Spa", corners = 4) => {
    trackMapper.startTrack(track, 7004.4);
    liveCoach.start(() => {});
    const driver = new StintDriver((sample, lap, valid) => {
      vi.setSystemTime(Date.UTC(2025, 4, 1) + sample.sessionTime * 1000);
      trackMapper.feedSample(sample, lap, valid);
      liveCoach.processSample(sample, lap, valid);
    });
    return (laps: LapOptions[]) => driver.drive(laps.map((options) => ({ options: { corners, ...options } })));
  };
  return { call, session, trackMapper, liveCoach, externalInsightRegistry };
}

// The default corners with T2 taken 25 km/h slower than the map knows it.
const slowT2: LapOptions = { corners: defaultCorners(4).map((shape, i) => (i === 1 ? { ...shape, apexSpeed: 70 } : shape)) };

describe("the track map", () => {
  it("is missing before a session, learning after one lap, learned after two", async () => {
    const { call, session } = await load();
    expect(await call("get_track_map")).toEqual({ status: "no_track", message: "No track is currently being mapped. Need to be in a session." });
    const drive = session("Spa", 9);
    drive([{}]);
    expect(await call("get_track_map")).toEqual({
      status: "learning",
      trackName: "Spa",
      trackLength: 7004.4,
      lapsRecorded: 1,
      cornersDetected: 9,
      message: "Track is being learned. 1/2 clean laps complete. 9 corners detected so far.",
    });
    expect((await call("get_mini_sector_breakdown")).sectors).toHaveLength(9);
    drive([{}]);
    const learned = await call("get_track_map");
    expect(learned).toMatchObject({ status: "learned", trackLength: 7004, totalCorners: 9, bestLapTime: 179.5, lapsRecorded: 2 });
    expect((learned.corners as unknown[])[0]).toEqual({
      label: "T1",
      direction: "R",
      severity: "66%",
      brakeSpeed: "238 kph",
      apexSpeed: "80 kph",
      exitSpeed: "95 kph",
      apexGear: 2,
      miniSectorTime: "10.000s",
    });
  });

  it("has no mini-sectors without corners", async () => {
    const { call } = await load();
    expect(await call("get_mini_sector_breakdown")).toEqual({ status: "no_data", message: "No track data available. Drive 2+ clean laps to learn the track." });
  });
});

describe("corner feedback", () => {
  it("names the problem corners while the coach works on a learned track", async () => {
    const { call, session } = await load();
    const drive = session();
    drive([{}, {}]);
    expect(await call("get_problem_corners")).toEqual({
      status: "clean",
      message: "No consistent problem corners detected. Driver is performing well across all corners.",
    });
    drive([slowT2, slowT2]);
    expect(await call("get_problem_corners", { lastNLaps: 0 })).toEqual({
      status: "issues_found",
      analysisPeriod: "last 5 laps",
      problemCorners: [
        { corner: "T2", issue: "apex", avgSpeedDelta: "-25 kph", occurrences: 2, suggestion: "Try carrying more speed through corner — brake later or lighter" },
      ],
    });
  });

  it("is inactive on a track not yet learned, whatever the history holds", async () => {
    const { call, session } = await load();
    session("Spa")([{}, {}, slowT2, slowT2]);
    session("Imola")([{}]);
    expect(await call("get_problem_corners")).toEqual({
      status: "inactive",
      message: "Live corner coaching is not active. Need 2+ clean laps for track learning.",
    });
  });

  it("reviews the lap in progress corner by corner", async () => {
    const { call, session, trackMapper, liveCoach } = await load();
    session()([{}, {}]);
    const lap = syntheticLap({ ...slowT2, sessionTimeAtStart: 160 });
    for (const sample of lap.samples.slice(1, 80)) {
      vi.setSystemTime(Date.UTC(2025, 4, 1) + sample.sessionTime * 1000);
      trackMapper.feedSample(sample, 3, true);
      liveCoach.processSample(sample, 3, true);
    }
    expect(await call("get_current_lap_feedback")).toEqual({
      totalFeedback: 1,
      corrections: 1,
      praises: 0,
      worstCorner: "T2",
      bestCorner: null,
      details: [{ corner: "T2", category: "apex", urgency: "correction", message: "Overslowed T2 by 25 K P H, carry more speed", delta: -25 }],
    });
  });
});

describe("comparing laps", () => {
  // Lap times 79.5 s and 0.5 s more per extra straight poll.
  const times = (extras: number[]): LapOptions[] => extras.map((extraStraightSamples) => ({ extraStraightSamples }));

  it("needs two recorded laps", async () => {
    const { call, session } = await load();
    session()([{}]);
    expect(await call("compare_laps_detailed")).toEqual({ status: "insufficient_data", message: "Only 1 lap(s) recorded. Need at least 2 clean laps to compare." });
  });

  it.each<[string, string | undefined, string]>([
    ["by default the newest against the best", undefined, "Lap 4 vs Lap 2"],
    ["the newest against the fastest other lap when it is the best", "last_vs_best", "Lap 5 vs Lap 2"],
    ["the last two", "last_two", "Lap 5 vs Lap 4"],
    ["two lap numbers", "3_vs_1", "Lap 3 vs Lap 1"],
    ["a lap number not recorded", "3_vs_99", "Lap 3 vs Lap 1"],
  ])("%s", async (_, compare, comparison) => {
    const { call, session } = await load();
    const drive = session();
    drive([...times([4, 0, 2]), { ...slowT2, extraStraightSamples: 3 }]);
    if (comparison.startsWith("Lap 5")) drive(times([-2]));
    const answer = await call("compare_laps_detailed", compare === undefined ? {} : { compare });
    expect(answer.comparison).toBe(comparison);
  });

  it("corner by corner, with the biggest loss and gain", async () => {
    const { call, session } = await load();
    session()([{}, { ...slowT2, extraStraightSamples: 1 }]);
    expect(await call("compare_laps_detailed", { compare: "2_vs_1" })).toEqual({
      comparison: "Lap 2 vs Lap 1",
      lapATime: "80.000",
      lapBTime: "79.500",
      overallDelta: "+0.500s",
      cornersCompared: 4,
      biggestTimeLoss: "T2: +1.000s",
      biggestTimeGain: "T4: +0.000s",
      corners: [
        { corner: "T1", timeDelta: "+0.000s", timeImproved: false, timeLost: false, apexSpeedDelta: "+0 kph", exitSpeedDelta: "+0 kph", brakeSpeedDelta: "+0 kph" },
        { corner: "T2", timeDelta: "+1.000s", timeImproved: false, timeLost: true, apexSpeedDelta: "-25 kph", exitSpeedDelta: "-25 kph", brakeSpeedDelta: "+0 kph" },
        { corner: "T3", timeDelta: "+0.000s", timeImproved: false, timeLost: false, apexSpeedDelta: "+0 kph", exitSpeedDelta: "+0 kph", brakeSpeedDelta: "+0 kph" },
        { corner: "T4", timeDelta: "+0.000s", timeImproved: false, timeLost: false, apexSpeedDelta: "+0 kph", exitSpeedDelta: "+0 kph", brakeSpeedDelta: "+0 kph" },
      ],
    });
  });

  it.each<[string, number[], number | undefined, string, number]>([
    ["laps no slower than the one before", [2, 1, 1], undefined, "improving", 3],
    ["laps no faster than the one before", [0, 1, 3], undefined, "worsening", 3],
    ["laps up and down", [2, 0, 1], undefined, "mixed", 3],
    ["two laps", [2, 0], undefined, "mixed", 2],
    ["at most twenty", Array.from({ length: 22 }, () => 0), 50, "improving", 20],
  ])("the lap history of %s", async (_, extras, lastNLaps, trend, returned) => {
    const { call, session } = await load();
    session()(times(extras));
    const history = await call("get_lap_history", lastNLaps === undefined ? {} : { lastNLaps });
    expect(history).toMatchObject({ trackName: "Spa", trend, totalLapsRecorded: returned });
    expect((history.laps as unknown[]).length).toBe(returned);
  });

  it("the lap history lists each lap and its corners", async () => {
    const { call, session } = await load();
    session()([{}, { ...slowT2, extraStraightSamples: 1 }]);
    const history = await call("get_lap_history");
    expect(history).toMatchObject({ bestLapTime: "79.500", averageLapTime: "79.750", consistency: "0.250s std dev" });
    expect((history.laps as Record<string, unknown>[])[1]).toMatchObject({
      lap: 2,
      time: "80.000",
      delta: "+0.500s",
      isPB: false,
      sectors: expect.arrayContaining([{ corner: "T2", time: "10.000s", deltaToBest: "+1.000s", apexSpeed: "70 kph", exitSpeed: "85 kph" }]),
    });
    expect(await call("get_lap_history", { lastNLaps: 1 })).toMatchObject({ totalLapsRecorded: 1, consistency: "0.000s std dev" });
  });
});

describe("driving style", () => {
  it("needs analysed laps", async () => {
    const { call } = await load();
    expect(await call("get_driving_style_analysis")).toEqual({ status: "no_data", message: "No telemetry data available. Drive some clean laps first." });
  });

  it("three laps without lateral load read as underdriving", async () => {
    const { call, trackMapper } = await load();
    trackMapper.startTrack("Spa", 7004);
    const driver = new StintDriver((sample, lap, valid) => trackMapper.feedSample({ ...sample, latG: 0 }, lap, valid));
    driver.drive([{}, {}, {}]);
    const style = await call("get_driving_style_analysis");
    expect(style).toMatchObject({
      lapsAnalyzed: 3,
      baselineQuality: "warming_up",
      gForceUtilization: { avgPeakLatG: "0.00g lateral", avgPeakLonG: "1.10g longitudinal", combinedGEfficiency: "Low G-force — likely leaving grip on the table" },
      brakeAnalysis: { hardBrakingEvents: 0, trailBrakingPct: "100% of braking zones use trail braking", avgInitialPressure: "70% average initial brake pressure" },
      throttleAnalysis: { avgFullThrottlePct: expect.stringMatching(/^\d+% of lap on full throttle$/) },
    });
    expect(style.recommendations).toContain("Low lateral G — you may be underdriving the car through corners");
  });

  const feedback = (category: CornerFeedback["category"], urgency: CornerFeedback["urgency"], count: number): CornerFeedback[] =>
    Array.from({ length: count }, () => ({ message: "", corner: { label: "T1" } as TrackCorner, urgency, category, eventClass: "corner_entry", delta: -10, timestamp: 0 }));

  it.each<[string, LapOptions, CornerFeedback[], Partial<Record<string, unknown>>, string[]]>([
    [
      "four brake stabs and weak entries",
      { corners: defaultCorners(4).map((shape) => ({ ...shape, hardBrake: true })) },
      feedback("braking", "correction", 3),
      { hardBrakingEvents: 4, entryStrength: "weak", exitStrength: "average", tendency: "Better on exit than entry — focus on braking points" },
      ["Too many hard braking events — try progressive braking", "Corner entry needs work — review brake points and trail braking"],
    ],
    [
      "strong exits",
      {},
      feedback("throttle", "praise", 3),
      { hardBrakingEvents: 0, entryStrength: "average", exitStrength: "strong", tendency: "Better on exit than entry — focus on braking points" },
      [],
    ],
    [
      "strong entries over weak exits",
      {},
      [...feedback("apex", "praise", 3), ...feedback("throttle", "correction", 3)],
      { entryStrength: "strong", exitStrength: "weak", tendency: "Better on entry than exit — focus on throttle application" },
      ["Corner exit needs work — focus on earlier and smoother throttle"],
    ],
  ])("%s", (_, options, history, stats, advice) => {
    const laps = [syntheticLap(options).samples];
    const style = analyzeDrivingStyle(laps, history);
    expect(style).toMatchObject(stats);
    // The synthetic driver snaps on and off the pedals: abrupt inputs are always advised.
    expect(style.recommendations).toEqual([
      ...advice.filter((text) => text.startsWith("Too many")),
      "Throttle application is too abrupt — smoother inputs help traction",
      "Brake inputs are jerky — smoother initial application improves stability",
      ...advice.filter((text) => !text.startsWith("Too many")),
    ]);
  });

  it("smooth inputs, no data and nothing to advise", () => {
    expect(analyzeDrivingStyle([])).toMatchObject({
      avgFullThrottlePct: 0,
      throttleSmoothness: "smooth",
      brakeSmoothness: "smooth",
      combinedGNote: "Low G-force — likely leaving grip on the table",
      recommendations: ["Driving style looks solid — keep refining consistency"],
    });
  });
});

describe("external insights", () => {
  it("has no providers in this application", async () => {
    const { call } = await load();
    expect(await call("get_external_insights")).toEqual({
      status: "no_providers",
      registered: [],
      message: "No external analysis providers are currently connected. Future integrations like community lap-telemetry platforms will appear here.",
    });
  });

  it("asks connected providers one after another and leaves a failing one out", async () => {
    const { call, session, externalInsightRegistry } = await load();
    session("Spa")([{}]);
    externalInsightRegistry.register({
      id: "bench",
      name: "Bench Times",
      isAvailable: () => true,
      getBenchmark: async (track) => ({ bestTime: 118.2, competitiveTime: 120, source: `${track} records`, cornerTargets: [] }),
      getLapInsight: async () => ({ summary: "Brake later into T1", corners: ["T1"], setupTips: [] }),
    });
    externalInsightRegistry.register({ id: "broken", name: "Broken", isAvailable: () => true, getBenchmark: () => Promise.reject(new Error("HTTP 503")) });
    externalInsightRegistry.register({ id: "away", name: "Away", isAvailable: () => false });
    expect(externalInsightRegistry.getStatus().map((p) => p.available)).toEqual([true, true, false]);
    expect(await call("get_external_insights", { type: "benchmarks" })).toEqual({
      type: "benchmarks",
      track: "Spa",
      results: [{ provider: "Bench Times", bestTime: 118.2, competitiveTime: 120, source: "Spa records", cornerTargets: [] }],
    });
    expect(lines).toContain("ERROR [coaching] Benchmark error from Broken | err: HTTP 503");
    expect(await call("get_external_insights", { type: "lap_analysis" })).toEqual({
      type: "lap_analysis",
      lapTime: 79.5,
      results: [{ provider: "Bench Times", summary: "Brake later into T1", corners: ["T1"], setupTips: [] }],
    });
    externalInsightRegistry.unregister("bench");
    externalInsightRegistry.unregister("broken");
    expect((await call("get_external_insights")).registered).toEqual(["Away (disconnected)"]);
  });

  it("has no lap to analyse before a lap is recorded", async () => {
    const { call, externalInsightRegistry } = await load();
    externalInsightRegistry.register({ id: "bench", name: "Bench Times", isAvailable: () => true });
    expect(await call("get_external_insights", { type: "lap_analysis" })).toEqual({ status: "no_lap", message: "No completed lap to analyze." });
  });
});
