// @vitest-environment jsdom
// The enrichment of coaching prompts, from the scripted bridge and the page's
// own track mapper and live coach (fresh for every test).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { type RaceCar, raceCommands, snapshotsOf } from "../support/liveRace";
import { logLines } from "../support/logLines";
import { StintDriver, defaultCorners } from "../support/syntheticLaps";

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
  vi.resetModules();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (window as { __KERBWISE__?: unknown }).__KERBWISE__;
});

async function load() {
  const enrichment = await import("../../src/coaching/coachingEnrichment");
  const { trackMapper } = await import("../../src/coaching/trackMapper");
  const { liveCoach } = await import("../../src/coaching/liveCoach");
  return { ...enrichment, trackMapper, liveCoach };
}

const telemetry = (fuelLiters: number, fuelPerLap: number | null, lastLapTime: number | null = 92): FakeAnswer => ({
  value: { fuelLiters, fuelPerLap, lastLapTime },
});
const session = (lapsTotal: number, lapsCompleted: number, timeRemaining: number | null): FakeAnswer => ({
  value: { lapsTotal, lapsCompleted, timeRemaining },
});

describe("fuel", () => {
  it.each<[string, FakeAnswer, FakeAnswer | undefined, object | null, string]>([
    [
      "a timed race of 600 s at 92 s a lap needs 7 laps; 15 L at 2.2 L a lap lasts 6",
      telemetry(15.0, 2.2, 92),
      session(0, 20, 600),
      { currentFuel: 15, fuelPerLap: 2.2, lapsRemaining: 6, needsPitStop: true },
      "[FUEL ⚠️] 15L, ~6 laps remaining, PIT NEEDED",
    ],
    [
      "fuel for 8 of 5 laps left is shown below 10 laps",
      telemetry(12.34, 1.5),
      session(30, 25, 1200),
      { currentFuel: 12.3, fuelPerLap: 1.5, lapsRemaining: 8, needsPitStop: false },
      "[FUEL] 12.3L, ~8 laps remaining",
    ],
    ["fuel for 11 laps is not worth a word", telemetry(22.34, 2.0), session(30, 25, null), { currentFuel: 22.3, lapsRemaining: 11, needsPitStop: false }, ""],
    [
      "without the session 10 race laps are assumed",
      telemetry(18, 2.0),
      undefined,
      { currentFuel: 18, lapsRemaining: 9, needsPitStop: true },
      "[FUEL ⚠️] 18L, ~9 laps remaining, PIT NEEDED",
    ],
    ["without a consumption nothing is known", telemetry(18, null), session(30, 25, null), { lapsRemaining: null, needsPitStop: false }, ""],
  ])("%s", async (_, telemetryAnswer, sessionAnswer, status, text) => {
    const commands: Record<string, FakeAnswer> = { "plugin:sim-bridge|get_telemetry": telemetryAnswer };
    if (sessionAnswer) commands["plugin:sim-bridge|get_session"] = sessionAnswer;
    installFakeBridge(window, { commands });
    const { gatherEnrichmentData, formatEnrichment } = await load();
    const data = await gatherEnrichmentData("low");
    expect(data.fuelStatus).toMatchObject(status as object);
    expect(formatEnrichment(data)).toBe(text);
  });

  it("without telemetry there is no fuel part, and nothing at all to say", async () => {
    installFakeBridge(window, { commands: {} });
    const { gatherEnrichmentData, formatEnrichment } = await load();
    const data = await gatherEnrichmentData("medium");
    expect(data).toMatchObject({ sectors: null, competitorAhead: null, competitorBehind: null, fuelStatus: null, problemCorners: null });
    expect(formatEnrichment(data)).toBe("");
  });
});

describe("the cars around", () => {
  const max: RaceCar = { carIdx: 3, id: "d-max", name: "Max Verstappen", position: 1, lastLapTime: 91.2, laps: [90.0, 90.2, 90.1, 91.0, 91.2] };
  const player: RaceCar = { carIdx: 0, id: "d-me", name: "Me", position: 2, isPlayer: true, gapAhead: 1.4, laps: [90.5, 90.6] };
  const lando: RaceCar = { carIdx: 7, id: "d-lando", name: "Lando Norris", position: 3, gapAhead: 0.84, laps: [91.5] };

  it("describes the car ahead from its recent laps and the car behind as far as it is known", async () => {
    installFakeBridge(window, { commands: raceCommands([max, player, lando]) });
    const { gatherEnrichmentData, formatEnrichment } = await load();
    const data = await gatherEnrichmentData("medium");
    expect(data.competitorAhead).toMatchObject({ name: "Max Verstappen", car: "Porsche 911 GT3 R", position: 1, gap: null, trend: "fading", consistency: "consistent" });
    expect(data.competitorAhead?.recentAvg).toBeCloseTo(90.5, 9);
    expect(data.competitorBehind).toMatchObject({ name: "Lando Norris", position: 3, gap: 0.84, recentAvg: null, trend: "unknown", consistency: "unknown" });
    expect(formatEnrichment(data)).toBe("[AHEAD] Max Verstappen P1 gap ?s last: 1:31.200, fading (consistent) | [BEHIND] Lando Norris P3 gap 0.8s  (unknown)");
  });

  it.each<[string, RaceCar[], boolean, boolean]>([
    ["the leader has no car ahead", [{ ...player, position: 1 }, { ...lando, position: 2 }], false, true],
    ["the last car has no car behind", [max, player], true, false],
  ])("%s", async (_, cars, ahead, behind) => {
    installFakeBridge(window, { commands: raceCommands(cars) });
    const { gatherEnrichmentData } = await load();
    const data = await gatherEnrichmentData("medium");
    expect([data.competitorAhead !== null, data.competitorBehind !== null]).toEqual([ahead, behind]);
  });

  // The field's rows grow by a score at every save of a race: a brief reads one driver's last laps.
  it.each<[number, number]>([
    [5, -5],
    [200, 190],
  ])("after %i laps a brief reads its driver's snapshots from lap %i on, and the car ahead's pace is its last five laps", async (laps, fromLap) => {
    const times = (base: number) => Array.from({ length: laps }, (_, i) => base + (i % 4) * 0.2);
    const race = [{ ...max, laps: times(90) }, { ...player, laps: times(90.5) }, { ...lando, laps: times(91) }];
    const stored = snapshotsOf(race).filter((row) => row.lapsCompleted >= fromLap);
    const control = installFakeBridge(window, { commands: raceCommands(race, { session_db_get_driver_snapshots: { value: stored } }) });
    const { gatherEnrichmentData } = await load();
    const data = await gatherEnrichmentData("medium");
    const reads = control.calls.filter((call) => call.name.endsWith("_competitors") || call.name.endsWith("_snapshots"));
    expect(reads.sort((a, b) => String(a.args.driverId).localeCompare(String(b.args.driverId)))).toEqual([
      { name: "session_db_get_driver_snapshots", args: { sessionId: "session-1", driverId: "d-lando", fromLap } },
      { name: "session_db_get_driver_snapshots", args: { sessionId: "session-1", driverId: "d-max", fromLap } },
    ]);
    const lastFive = times(90).slice(-5);
    expect(data.competitorAhead?.recentAvg).toBeCloseTo(lastFive.reduce((sum, t) => sum + t, 0) / 5, 9);
  });

  it("standings answering after 600 ms are left out of this message", async () => {
    vi.useFakeTimers();
    installFakeBridge(window, {
      commands: { ...raceCommands([max, player, lando], { "plugin:sim-bridge|get_standings": { value: {}, delayMs: 600 } }), "plugin:sim-bridge|get_telemetry": telemetry(15, 2.2) },
    });
    const { gatherEnrichmentData } = await load();
    const gathering = gatherEnrichmentData("medium");
    await vi.advanceTimersByTimeAsync(500);
    const data = await gathering;
    expect(data).toMatchObject({ competitorAhead: null, competitorBehind: null, gatherTimeMs: 500 });
    expect(data.fuelStatus).not.toBeNull();
  });

  it("a malformed answer leaves its part out with a line for the developer", async () => {
    installFakeBridge(window, { commands: { "plugin:sim-bridge|get_standings": { value: { playerIdx: 0, standings: [{ carIdx: 0, position: 2 }, { carIdx: 1, position: 1 }] } } } });
    const { gatherEnrichmentData } = await load();
    const data = await gatherEnrichmentData("medium");
    expect(data.competitorAhead).toBeNull();
    expect(lines.some((line) => line.startsWith("DEBUG [coaching] Data gatherer error (non-fatal)"))).toBe(true);
  });
});

describe("the track's own data", () => {
  async function drivenTrack() {
    vi.useFakeTimers();
    const loaded = await load();
    const { trackMapper, liveCoach } = loaded;
    trackMapper.startTrack("Spa", 7004);
    liveCoach.start(() => {});
    const driver = new StintDriver((sample, lap, valid) => {
      vi.setSystemTime(Date.UTC(2025, 4, 1) + sample.sessionTime * 1000);
      trackMapper.feedSample(sample, lap, valid);
      liveCoach.processSample(sample, lap, valid);
    });
    driver.drive([{ options: { corners: 4 } }, { options: { corners: 4 } }]);
    // T2 overslowed on two laps, the second of them the newest record.
    const slowT2 = { corners: defaultCorners(4).map((shape, i) => (i === 1 ? { ...shape, apexSpeed: 70 } : shape)) };
    driver.drive([{ options: slowT2 }, { options: slowT2 }]);
    installFakeBridge(window, { commands: {} });
    return loaded;
  }

  it.each<[string, "low" | "medium" | "high" | "live", string]>([
    ["low: nothing but fuel", "low", ""],
    [
      "medium: the newest lap's sectors",
      "medium",
      "[SECTORS] Lap 4 79.500 (+0.000s vs best). Worst: T2. Best: T1. | Worst corners: T2 +1.000s, T1 +0.000s, T3 +0.000s",
    ],
    [
      "high: and the problem corners",
      "high",
      "[SECTORS] Lap 4 79.500 (+0.000s vs best). Worst: T2. Best: T1. | Worst corners: T2 +1.000s, T1 +0.000s, T3 +0.000s | [PROBLEM CORNERS] T2: apex",
    ],
  ])("%s", async (_, level, text) => {
    const { gatherEnrichmentData, formatEnrichment } = await drivenTrack();
    const gathering = gatherEnrichmentData(level);
    await vi.advanceTimersByTimeAsync(0);
    expect(formatEnrichment(await gathering)).toBe(text);
  });
});
