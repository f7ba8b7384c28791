// The live corner coach on a track learned from synthetic 2 Hz laps, fed as
// the collector feeds it (the mapper first, then the coach, every poll).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isInCornerZone, isPastPoint, trackPctDistance } from "../../src/coaching/cornerZone";
import { LiveCoach } from "../../src/coaching/liveCoach";
import type { LiveCoachConfig } from "../../src/coaching/liveCoachRecords";
import { TrackMapper } from "../../src/coaching/trackMapper";
import type { TrackCorner } from "../../src/coaching/trackRecords";
import { logLines } from "../support/logLines";
import { type CornerShape, type DrivenCorner, type LapOptions, StintDriver, defaultCorners, syntheticLap } from "../support/syntheticLaps";

const T0 = Date.UTC(2025, 4, 1, 12, 0, 0);

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

type Reference = Partial<Pick<TrackCorner, "refBrakeSpeed" | "refApexSpeed" | "refExitSpeed" | "refThrottlePoint">>;

// A track of these corners learned from two laps, a started coach, and what it said.
function coachedTrack(shapes: CornerShape[] = defaultCorners(4), options: { config?: Partial<LiveCoachConfig>; random?: number } = {}) {
  const mapper = new TrackMapper();
  mapper.startTrack("Zandvoort", 4259);
  const coach = new LiveCoach({ mapper, random: () => options.random ?? 0.9 });
  const spoken: [string, string][] = [];
  coach.start((message, urgency) => spoken.push([message, urgency]), options.config);
  const driver = new StintDriver((sample, lap, valid) => {
    vi.setSystemTime(T0 + sample.sessionTime * 1000);
    mapper.feedSample(sample, lap, valid);
    coach.processSample(sample, lap, valid);
  });
  const learned = driver.drive([{ options: { corners: shapes } }, { options: { corners: shapes } }])[0];
  // Each corner's reference becomes exactly what the driver did on the learning laps, then `changes`.
  const setReference = (index: number, changes: Reference = {}) => {
    const corner = mapper.getCorners()[index];
    const driven: DrivenCorner = learned.corners[index];
    Object.assign(corner, {
      refBrakeSpeed: driven.brakeSpeed,
      refApexSpeed: driven.apexSpeed,
      refExitSpeed: driven.exitSpeed,
      refThrottlePoint: driven.throttlePct,
      ...changes,
    });
  };
  shapes.forEach((_, i) => setReference(i));
  const lap = (options: LapOptions = {}) => ({ options: { corners: shapes, ...options } });
  return { mapper, coach, spoken, driver, setReference, lap };
}

const withT2 = (change: Partial<CornerShape>): CornerShape[] => defaultCorners(4).map((shape, i) => (i === 1 ? { ...shape, ...change } : shape));

describe("the feedback rules", () => {
  // T2 of the default corners: braked at 240 km/h, 95 km/h through the arc, 110 km/h on full throttle.
  it.each<[string, Partial<CornerShape>, Reference, number, [string, string] | null]>([
    ["braking at 212 km/h where the reference says 198", { entrySpeed: 212 }, { refBrakeSpeed: 198 }, 0.9, ["Too deep into T2. Brake earlier", "correction"]],
    ["braking at 205 km/h where the reference says 198", { entrySpeed: 205 }, { refBrakeSpeed: 198 }, 0.9, null],
    ["a stab at the brake 10 km/h fast", { entrySpeed: 208, hardBrake: true }, { refBrakeSpeed: 198 }, 0.9, ["Too hard on brakes T2. Progressive braking", "correction"]],
    ["braking 13 km/h under the reference", { entrySpeed: 227 }, { refBrakeSpeed: 240 }, 0.9, ["Release brakes sooner T2", "correction"]],
    ["11 km/h under the reference at the apex", { apexSpeed: 84 }, { refApexSpeed: 95, refExitSpeed: 110 }, 0.9, ["Overslowed T2 by 11 K P H, carry more speed", "correction"]],
    ["wheelspin on the way out", { wheelspin: true }, {}, 0.9, ["Wheelspin exit T2. Smoother throttle application", "correction"]],
    ["an exit 10 km/h down", {}, { refExitSpeed: 120 }, 0.9, ["Poor exit T2, 10 K P H down. Smoother throttle", "correction"]],
    ["the throttle back 0.02 of a lap late", {}, { refThrottlePoint: -0.02 }, 0.9, ["Earlier throttle T2. You're picking it up late", "correction"]],
    ["7 km/h slow at the apex", {}, { refApexSpeed: 102 }, 0.9, ["A bit slow through T2. Carry 7 more", "info"]],
    ["an exit 7 km/h down", {}, { refExitSpeed: 117 }, 0.9, ["Exit T2 down 7. Tighter line", "info"]],
    ["8 km/h more at the apex, praise drawn", {}, { refApexSpeed: 87 }, 0.2, ["Good speed T2, plus 8!", "praise"]],
    ["8 km/h more at the apex, praise not drawn", {}, { refApexSpeed: 87 }, 0.5, null],
    ["7 km/h more on the exit, praise drawn", {}, { refExitSpeed: 103 }, 0.3, ["Strong exit T2!", "praise"]],
    ["a corner driven as the reference", {}, {}, 0.1, null],
  ])("%s", (_, drive, reference, random, expected) => {
    const shapes = withT2(drive);
    const track = coachedTrack(shapes, { random });
    const changes = { ...reference };
    if (changes.refThrottlePoint !== undefined) changes.refThrottlePoint += track.mapper.getCorners()[1].refThrottlePoint;
    track.setReference(1, changes);
    track.driver.drive([track.lap()]);
    expect(track.spoken).toEqual(expected === null ? [] : [expected]);
    if (expected) expect(track.coach.getFeedbackHistory().map((f) => [f.corner.label, f.message])).toEqual([["T2", expected[0]]]);
  });

  it("uses the map's reference for three passes of a corner and its own average from the fourth", () => {
    const track = coachedTrack(withT2({ apexSpeed: 89 }));
    track.setReference(1, { refApexSpeed: 95, refExitSpeed: 104 });
    const perLap: number[] = [];
    for (let i = 0; i < 4; i++) {
      const before = track.spoken.length;
      track.driver.drive([track.lap()]);
      perLap.push(track.spoken.length - before);
    }
    expect(perLap).toEqual([1, 1, 1, 0]);
    expect(track.spoken[0]).toEqual(["A bit slow through T2. Carry 6 more", "info"]);
  });
});

describe("rate limits", () => {
  const allCornersSlow = (count: number, config: Partial<LiveCoachConfig>) => {
    const track = coachedTrack(defaultCorners(count), { config });
    track.mapper.getCorners().forEach((corner, i) => track.setReference(i, { refApexSpeed: corner.refApexSpeed + 11 }));
    track.driver.drive([track.lap()]);
    return track;
  };

  it("a callout within the gap of the previous one is dropped and recorded nowhere", () => {
    // Corners come 20 s apart here; a 21 s gap silences every second one.
    const track = allCornersSlow(4, { minFeedbackGap: 21000 });
    expect(track.spoken.map(([message]) => message.split(" ")[1])).toEqual(["T1", "T3"]);
    expect(track.coach.getCurrentLapFeedback()).toEqual([]);
    expect(track.coach.getFeedbackHistory().map((f) => f.corner.label)).toEqual(["T1", "T3"]);
  });

  it("the seventh callout of a lap is dropped", () => {
    const track = allCornersSlow(8, {});
    expect(track.spoken.map(([message]) => message.split(" ")[1])).toEqual(["T1", "T2", "T3", "T4", "T5", "T6"]);
  });

  it("a long message is cut to its first words and an ellipsis", () => {
    const track = allCornersSlow(1, { maxWordsPerMessage: 5 });
    expect(track.spoken).toEqual([["Overslowed T1 by 11 K...", "correction"]]);
    expect(lines).toContain(
      'DEBUG [coaching] LiveCoach feedback {"corner":"T1","message":"Overslowed T1 by 11 K...","category":"apex","urgency":"correction","delta":-11}',
    );
  });

  it("nothing is judged before the track is learned, nor after the coach stops", () => {
    const mapper = new TrackMapper();
    mapper.startTrack("Zandvoort", 4259);
    const coach = new LiveCoach({ mapper, random: () => 0 });
    const spoken: string[] = [];
    coach.start((message) => spoken.push(message));
    const driver = new StintDriver((sample, lap, valid) => {
      vi.setSystemTime(T0 + sample.sessionTime * 1000);
      mapper.feedSample(sample, lap, valid);
      coach.processSample(sample, lap, valid);
    });
    const slow: LapOptions = { corners: defaultCorners(4).map((shape) => ({ ...shape, apexSpeed: shape.apexSpeed - 20 })) };
    driver.drive([{}, {}]);
    expect(coach.isActive()).toBe(true);
    coach.stop();
    driver.drive([{ options: slow }]);
    expect(coach.isActive()).toBe(false);
    expect(spoken).toEqual([]);
  });
});

describe("what the coach has learned", () => {
  it("its baseline goes from warming up through building to stable", () => {
    const track = coachedTrack();
    const seen = [track.coach.getBaselineStatus()];
    for (let i = 0; i < 6; i++) {
      track.driver.drive([track.lap()]);
      seen.push(track.coach.getBaselineStatus());
    }
    expect(seen[0]).toEqual({
      quality: "warming_up",
      confidence: "normal",
      reason: "insufficient_history",
      trackedCorners: 0,
      averageSamples: 0,
      minSamplesForInternal: 3,
      recentLapsAnalyzed: 1,
      recentInvalidLapRatio: 0,
    });
    expect(seen.map((s) => [s.quality, s.reason, s.averageSamples])).toEqual([
      ["warming_up", "insufficient_history", 0],
      ["warming_up", "insufficient_history", 1],
      ["warming_up", "insufficient_history", 2],
      ["building", "building_history", 3],
      ["building", "building_history", 4],
      ["building", "building_history", 5],
      ["stable", "stable_history", 6],
    ]);
    expect(seen[6]).toMatchObject({ trackedCorners: 4, recentLapsAnalyzed: 7 });
  });

  // Laps 3 to 10 driven, lap 11 in progress: the last eight are laps 4 to 11.
  it.each<[string, number[], string, string, number]>([
    ["three invalid laps of the last eight", [5, 7, 9], "normal", "stable", 0.375],
    ["four invalid laps of the last eight", [4, 5, 7, 9], "reduced", "building", 0.5],
  ])("%s", (_, invalidLaps, confidence, quality, ratio) => {
    const track = coachedTrack();
    for (let lap = 3; lap <= 10; lap++) track.driver.drive([{ ...track.lap(), valid: !invalidLaps.includes(lap) }]);
    expect(track.coach.getBaselineStatus()).toMatchObject({
      confidence,
      quality,
      reason: confidence === "reduced" ? "invalid_lap_data" : "stable_history",
      recentLapsAnalyzed: 8,
      recentInvalidLapRatio: ratio,
    });
  });

  it("names the corners with repeated corrections, most frequent first, over the last laps", () => {
    const shapes = defaultCorners(4);
    const track = coachedTrack(shapes);
    // T2 overslowed while the map's reference holds (three passes), T4's exit
    // a bit down every other lap, T3 too slow once.
    track.setReference(1, { refApexSpeed: track.mapper.getCorners()[1].refApexSpeed + 11 });
    for (let i = 0; i < 4; i++) {
      track.setReference(3, { refExitSpeed: shapes[3].apexSpeed + 15 + (i % 2 === 0 ? 7 : 0) });
      track.setReference(2, { refExitSpeed: shapes[2].apexSpeed + 15 + (i === 1 ? 10 : 0) });
      track.driver.drive([track.lap()]);
    }
    expect(track.coach.getProblemCorners()).toEqual([
      { corner: "T2", avgDelta: -11, occurrences: 3, category: "apex", suggestion: "Try carrying more speed through corner — brake later or lighter" },
      { corner: "T4", avgDelta: -7, occurrences: 2, category: "throttle", suggestion: "Focus on earlier and smoother throttle application on exit" },
    ]);
  });

  it("sums up the lap in progress", () => {
    const track = coachedTrack(defaultCorners(4), { random: 0.1 });
    // Driven: apex 80, 95, 110, 125 km/h; exits 15 km/h above.
    track.setReference(0, { refApexSpeed: 71 });
    track.setReference(1, { refExitSpeed: 103 });
    track.setReference(2, { refExitSpeed: 135 });
    track.setReference(3, { refExitSpeed: 147 });
    const lap = syntheticLap({ corners: defaultCorners(4), sessionTimeAtStart: 160 });
    // The lap's polls up to the last corner's exit, without crossing the line.
    for (const sample of lap.samples.slice(1, -5)) {
      vi.setSystemTime(T0 + sample.sessionTime * 1000);
      track.mapper.feedSample(sample, 3, true);
      track.coach.processSample(sample, 3, true);
    }
    expect(track.coach.getLapSummary()).toEqual({ cornersFeedback: 4, corrections: 2, praises: 2, worstCorner: "T3", bestCorner: "T1" });
    expect(track.coach.getCurrentLapFeedback().map((f) => f.message)).toEqual([
      "Good speed T1, plus 9!",
      "Strong exit T2!",
      "Poor exit T3, 10 K P H down. Smoother throttle",
      "Exit T4 down 7. Tighter line",
    ]);
  });
});

describe("corner zones on a lap that wraps at the line", () => {
  const corner = (brakePoint: number, apexPct: number, exitPct: number) => ({ brakePoint, apexPct, exitPct }) as TrackCorner;
  it.each<[string, TrackCorner, number[], number[]]>([
    ["a corner in the lap", corner(0.4, 0.45, 0.5), [0.385, 0.45, 0.505], [0.37, 0.52]],
    ["a zone starting before the line", corner(0.01, 0.03, 0.05), [0.995, 0.0, 0.055], [0.98, 0.07]],
    ["a zone ending beyond the line", corner(0.95, 0.97, 0.995), [0.935, 0.999, 0.004], [0.92, 0.01]],
    ["a corner across the line", corner(0.985, 0.995, 0.02), [0.97, 0.99, 0.01, 0.025], [0.96, 0.04, 0.5]],
  ])("%s", (_, c, inside, outside) => {
    for (const pct of inside) expect(isInCornerZone(pct, c), `${pct}`).toBe(true);
    for (const pct of outside) expect(isInCornerZone(pct, c), `${pct}`).toBe(false);
  });

  it("measures the short way round and knows which side of the line a point is on", () => {
    expect([trackPctDistance(0.02, 0.98), trackPctDistance(0.98, 0.02), trackPctDistance(0.6, 0.55)].map((d) => +d.toFixed(3))).toEqual([0.04, -0.04, 0.05]);
    const across = corner(0.985, 0.005, 0.02);
    expect([isPastPoint(0.99, 0.005, across), isPastPoint(0.01, 0.005, across), isPastPoint(0.5, 0.4, corner(0.3, 0.4, 0.6))]).toEqual([false, true, true]);
  });
});
