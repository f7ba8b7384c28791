// The track mapper against synthetic 2 Hz laps.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { computeCornerSectors, detectCorners } from "../../src/coaching/cornerDetection";
import { TrackMapper } from "../../src/coaching/trackMapper";
import type { LapSample, TrackCorner } from "../../src/coaching/trackRecords";
import { type CornerShape, type LapOptions, StintDriver, defaultCorners, syntheticLap } from "../support/syntheticLaps";
import { logLines } from "../support/logLines";

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
});
afterEach(() => vi.restoreAllMocks());

function learning(track = "Spa", corners: number | CornerShape[] = 4) {
  const mapper = new TrackMapper();
  mapper.startTrack(track, 7004);
  const driver = new StintDriver((sample, lap, valid) => mapper.feedSample(sample, lap, valid));
  return { mapper, driver, lap: (options: LapOptions = {}) => ({ options: { corners, ...options } }) };
}

describe("learning a track", () => {
  it("the first clean lap is a best and sets the corners; the second makes the track learned", () => {
    lines.length = 0;
    const { mapper, driver, lap } = learning("Spa", 4);
    driver.drive([lap()]);
    expect(mapper.getTrackMap()).toMatchObject({ trackName: "Spa", trackLength: 7004, lapsRecorded: 1, bestLapTime: 79.5, isLearned: false });
    expect(mapper.getCorners().map((c) => c.label)).toEqual(["T1", "T2", "T3", "T4"]);
    driver.drive([lap()]);
    expect(mapper.isTrackLearned()).toBe(true);
    expect(mapper.getLapRecords().map((r) => [r.lapNumber, r.isPersonalBest, r.deltaToBest])).toEqual([
      [1, true, 0],
      [2, false, 0],
    ]);
    expect(lines[0]).toBe('INFO  [coaching] Starting track learning {"track":"Spa","length":7004}');
    expect(lines[2]).toBe(
      'INFO  [coaching] Lap analysed for track learning {"lap":2,"corners":4,"isBest":false,"lapTime":"79.500","totalLapsRecorded":2,"isLearned":true,"cornerSectors":4}',
    );
  });

  it.each([1, 3, 6, 9, 12])("a lap of %i corners gives as many, where the driver drove them", (count) => {
    const lap = syntheticLap({ corners: count });
    const corners = detectCorners(lap.samples);
    expect(corners.length).toBe(count);
    const shapes = defaultCorners(count);
    corners.forEach((corner, i) => {
      expect(corner).toMatchObject({ number: i + 1, label: `T${i + 1}`, direction: shapes[i].direction, refApexSpeed: shapes[i].apexSpeed });
      expect(corner.brakePoint).toBe(lap.corners[i].brakePct);
      expect(corner.exitPct).toBe(lap.corners[i].exitPct);
      expect(corner.refThrottlePoint).toBe(lap.corners[i].throttlePct);
      expect(corner.apexPct).toBeGreaterThan(corner.brakePoint);
      expect(corner.severity).toBeGreaterThan(0);
      expect(corner.bestMiniSectorTime).toBeGreaterThan(0);
    });
  });

  it.each<[string, Partial<CornerShape>]>([
    ["a speed drop of 15 km/h or less", { entrySpeed: 150, apexSpeed: 136 }],
    ["a minimum more than 0.15 of a lap after the brake point", { entrySpeed: 250, apexSpeed: 100, brakeKphPerSample: 5 }],
  ])("%s gives no corner", (_, change) => {
    const shapes = defaultCorners(3);
    shapes[1] = { ...shapes[1], ...change };
    expect(detectCorners(syntheticLap({ corners: shapes }).samples).map((c) => c.refApexSpeed)).toEqual([80, 110]);
  });

  it.each<[string, (mapper: TrackMapper) => void, string | null]>([
    [
      "a lap of 20 samples is dropped without a word",
      (m) => syntheticLap({ corners: 4 }).samples.slice(0, 20).forEach((s) => m.feedSample(s, 1, true)),
      null,
    ],
    [
      "a lap of 30 samples is skipped",
      (m) => syntheticLap({ corners: 4 }).samples.slice(0, 30).forEach((s) => m.feedSample(s, 1, true)),
      'DEBUG [coaching] Skipping lap for track learning {"clean":true,"samples":30}',
    ],
    [
      "a lap with an invalid sample is skipped",
      (m) => syntheticLap({ corners: 4 }).samples.forEach((s, i) => m.feedSample(s, 1, i !== 77)),
      'DEBUG [coaching] Skipping lap for track learning {"clean":false,"samples":160}',
    ],
    [
      "a lap with a pit entry is skipped",
      (m) =>
        syntheticLap({ corners: 4 }).samples.forEach((s, i) => {
          m.feedSample(s, 1, true);
          if (i === 150) m.invalidateCurrentLap();
        }),
      'DEBUG [coaching] Skipping lap for track learning {"clean":false,"samples":160}',
    ],
  ])("%s", (_, feed, line) => {
    const { mapper } = learning("Monza");
    lines.length = 0;
    feed(mapper);
    mapper.feedSample(syntheticLap({ corners: 4 }).samples[0], 2, true);
    expect(lines).toEqual(line === null ? [] : [line]);
    expect(mapper.getTrackMap()?.lapsRecorded).toBe(0);
    expect(mapper.getLapSpines()).toEqual([]);
  });

  it("a lap in progress when a new session starts is never analysed", () => {
    const { mapper } = learning("Monza");
    syntheticLap({ corners: 4 }).samples.forEach((s) => mapper.feedSample(s, 1, true));
    mapper.startTrack("Monza", 5793);
    mapper.feedSample(syntheticLap({ corners: 4 }).samples[0], 2, true);
    expect(mapper.getTrackMap()?.lapsRecorded).toBe(0);
  });
});

describe("refining the corners", () => {
  const withCorner = (index: number, change: Partial<CornerShape>): CornerShape[] =>
    defaultCorners(4).map((shape, i) => (i === index ? { ...shape, ...change } : shape));

  it("a new best replaces the corner set and measures the older laps from it again", () => {
    const { mapper, driver } = learning();
    driver.drive([{ options: { corners: 4 } }, { options: { corners: withCorner(1, { apexSpeed: 105 }), extraStraightSamples: -4 } }]);
    const [first, best] = mapper.getLapRecords();
    expect(best).toMatchObject({ lapNumber: 2, isPersonalBest: true, deltaToBest: 0 });
    expect(first.deltaToBest).toBeCloseTo(first.lapTime - best.lapTime, 9);
    expect(mapper.getTrackMap()?.bestLapTime).toBe(best.lapTime);
    expect(mapper.getCorners()[1].refApexSpeed).toBe(105);
    // T2 was 0.5 s quicker on the best lap; the first lap's T2 is measured against the corners it was timed by.
    expect(best.cornerSectors[1].deltaToBest).toBe(-0.5);
    expect(first.cornerSectors.map((s) => s.deltaToBest)).toEqual([0, 0, 0, 0]);
  });

  it("a slower lap lends the map a quicker corner, never a slower one, and adds no corner", () => {
    const { mapper, driver } = learning();
    driver.drive([{ options: { corners: 4 } }]);
    const before = structuredClone(mapper.getCorners());
    const slowerLap: LapOptions = {
      corners: defaultCorners(4).map((shape, i) => (i === 0 ? { ...shape, apexSpeed: 110 } : i === 2 ? { ...shape, apexSpeed: 95 } : shape)),
      extraStraightSamples: 8,
    };
    driver.drive([{ options: slowerLap }]);
    const lapT1 = detectCorners(syntheticLap(slowerLap).samples)[0];
    const [t1, t2, t3] = mapper.getCorners();
    expect(t1).toMatchObject({ refApexSpeed: 110, bestMiniSectorTime: 9, refExitSpeed: 125 });
    expect(t1.brakePoint).toBe(Math.max(before[0].brakePoint, lapT1.brakePoint));
    expect(t2).toEqual(before[1]);
    expect(t3).toEqual(before[2]);
    expect(mapper.getCorners().length).toBe(4);
    expect(mapper.getLapRecords()[1]).toMatchObject({ isPersonalBest: false, deltaToBest: 4 });
  });

  it("corner sectors need the exit after the brake point and less than 30 s between them", () => {
    const lap = syntheticLap({ corners: 3 });
    const [t1, t2, t3] = detectCorners(lap.samples);
    const reversed: TrackCorner = { ...t2, brakePoint: t2.exitPct, exitPct: t2.brakePoint };
    const long: TrackCorner = { ...t3, brakePoint: t1.brakePoint };
    const reference: TrackCorner = { ...t1, bestMiniSectorTime: 9.25 };
    expect(computeCornerSectors(lap.samples, [t1, reversed, long], [reference])).toEqual([
      { corner: "T1", cornerNumber: 1, time: 10, deltaToBest: 0.75, apexSpeed: 80, exitSpeed: 95, brakeSpeed: 250 },
    ]);
  });
});

describe("records and the cache", () => {
  it("keeps the last 20 lap records; a count of 0 or beyond them gives all", () => {
    const { mapper, driver, lap } = learning();
    driver.drive(Array.from({ length: 21 }, () => lap()));
    const records = mapper.getLapRecords();
    expect(records.map((r) => r.lapNumber)).toEqual(Array.from({ length: 20 }, (_, i) => i + 2));
    expect(mapper.getLapRecords(0)).toEqual(records);
    expect(mapper.getLapRecords(25)).toEqual(records);
    expect(mapper.getLapRecords(3).map((r) => r.lapNumber)).toEqual([19, 20, 21]);
    expect(mapper.getLastLapRecord()?.lapNumber).toBe(21);
    expect(mapper.getLapSpines().length).toBe(20);
  });

  // A lap's samples are kept for the style analysis: a long race must not keep every lap's.
  it.each([
    [5, 1],
    [21, 2],
    [45, 26],
  ])("after %i clean laps the sample lists of laps %i on are kept, the last 20 at most", (laps, first) => {
    const { mapper, driver, lap } = learning();
    const driven = driver.drive(Array.from({ length: laps }, () => lap()));
    const startOf = (samples: LapSample[]) => samples[0].sessionTime;
    expect(mapper.getLapSpines().map(startOf)).toEqual(driven.slice(first - 1).map((d) => startOf(d.samples)));
  });

  it("a learned track is taken from the cache in the same run; a reload learns it again", () => {
    const { mapper, driver, lap } = learning("Suzuka");
    driver.drive([lap(), lap()]);
    const learned = mapper.getTrackMap();
    lines.length = 0;
    mapper.startTrack("Suzuka", 5807);
    expect(mapper.getTrackMap()).toBe(learned);
    expect(mapper.isTrackLearned()).toBe(true);
    expect(mapper.getLapRecords()).toEqual([]);
    expect(lines).toEqual(['INFO  [coaching] Track map loaded from cache {"track":"Suzuka","corners":4,"lapsRecorded":2}']);
    expect(mapper.getMiniSectorBreakdown()[0]).toEqual({ corner: "T1", brakeSpeed: 241, apexSpeed: 80, exitSpeed: 95, miniSectorTime: 10, direction: "R" });

    const reloaded = new TrackMapper();
    reloaded.startTrack("Suzuka", 5807);
    expect(reloaded.isTrackLearned()).toBe(false);
    expect(reloaded.getMiniSectorBreakdown()).toEqual([]);
  });

  it("a track not yet learned starts over at the next session", () => {
    const { mapper, driver, lap } = learning("Imola");
    driver.drive([lap()]);
    mapper.startTrack("Imola", 4909);
    expect(mapper.getTrackMap()).toMatchObject({ lapsRecorded: 0, corners: [], trackLength: 4909 });
  });
});
