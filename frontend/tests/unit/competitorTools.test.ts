// @vitest-environment jsdom
// The competitor tools against the scripted bridge: live standings and the
// competitor snapshots in the session database.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { type RaceCar, raceCommands } from "../support/liveRace";
import { logLines } from "../support/logLines";
import { StintDriver } from "../support/syntheticLaps";

beforeEach(() => {
  logLines();
  vi.resetModules();
});
afterEach(() => {
  vi.restoreAllMocks();
  delete (window as { __KERBWISE__?: unknown }).__KERBWISE__;
});

async function tools() {
  const { competitorTools } = await import("../../src/assistant/tools/competitorTools");
  return (name: string, args: Record<string, unknown> = {}) => competitorTools.find((t) => t.name === name)!.execute(args);
}

// Max leads and fades over five laps; the player is second; Lando third.
const max: RaceCar = { carIdx: 3, id: "d-max", name: "Max Verstappen", position: 1, car: "Ferrari 296 GT3", laps: [90.0, 90.2, 90.1, 91.0, 91.2] };
const player: RaceCar = { carIdx: 0, id: "d-me", name: "Sam Driver", position: 2, isPlayer: true, laps: [90.8, 90.6, 90.7, 90.6, 90.5] };
const lando: RaceCar = { carIdx: 7, id: "d-lando", name: "Lando Norris", position: 3, laps: [null, 91.4, 91.3] };
const race = [max, player, lando];

const NO_STANDINGS = { status: "no_standings", message: "No live standings available." };

describe("get_competitor_pace", () => {
  it("looks a driver up by part of the name and tells the pace", async () => {
    installFakeBridge(window, { commands: raceCommands(race) });
    const call = await tools();
    const answer = await call("get_competitor_pace", { driverName: "VERST" });
    expect(answer).toEqual({
      success: true,
      data: {
        driver: "Max Verstappen",
        car: "Ferrari 296 GT3",
        class: "GT3",
        currentPosition: 1,
        lapsCompleted: 5,
        bestLapTime: "1:30.000",
        averageLapTime: "1:30.500",
        recentAvgLapTime: "1:30.500",
        consistency: "consistent",
        trend: "fading",
        totalLapsTracked: 5,
        recentLaps: [
          { lap: 1, time: "1:30.000", position: 1 },
          { lap: 2, time: "1:30.200", position: 1 },
          { lap: 3, time: "1:30.100", position: 1 },
          { lap: 4, time: "1:31.000", position: 1 },
          { lap: 5, time: "1:31.200", position: 1 },
        ],
        allLaps: expect.any(Array),
      },
    });
  });

  it.each<[string, Record<string, unknown>, Record<string, FakeAnswer>, unknown]>([
    ["the car ahead while leading", { position: "ahead" }, raceCommands([{ ...player, position: 1 }, { ...max, position: 2 }]), { status: "no_driver", message: "You are in the lead!" }],
    ["the car behind while last", { position: "behind" }, raceCommands([max, player]), { status: "no_driver", message: "You are in last place." }],
    ["the car behind without standings", { position: "behind" }, raceCommands(race, { "plugin:sim-bridge|get_standings": { error: "Simulator not connected" } }), NO_STANDINGS],
    ["without the player in the standings", { position: "ahead" }, raceCommands([max, lando]), NO_STANDINGS],
    ["without a session", { driverName: "Max" }, raceCommands(race, { session_db_get_recent_sessions: { value: [] } }), { status: "no_session", message: "No active session." }],
    ["with the database failing", { driverName: "Max" }, raceCommands(race, { session_db_get_recent_sessions: { error: "database is locked" } }), { status: "no_session", message: "No active session." }],
    ["a name nobody has", { driverName: "Senna" }, raceCommands(race), { status: "not_found", message: 'No competitor matching "Senna" found in this session.' }],
    ["the player's own name", { driverName: "Sam" }, raceCommands(race), { status: "not_found", message: 'No competitor matching "Sam" found in this session.' }],
  ])("%s", async (_, args, commands, data) => {
    installFakeBridge(window, { commands });
    const call = await tools();
    expect(await call("get_competitor_pace", args)).toEqual({ success: true, data });
  });

  it("finds the car behind from the standings; without a name or position it is an error", async () => {
    installFakeBridge(window, { commands: raceCommands(race) });
    const call = await tools();
    expect((await call("get_competitor_pace", { position: "behind" })).data).toMatchObject({ driver: "Lando Norris", consistency: null, trend: "unknown", totalLapsTracked: 2 });
    expect(await call("get_competitor_pace", {})).toEqual({ success: false, error: "Provide either driverName or position (ahead/behind)." });
  });

  it("a failing snapshot read is an error with its text", async () => {
    installFakeBridge(window, { commands: raceCommands(race, { session_db_get_session_competitors: { error: "no such table: session_competitors" } }) });
    const call = await tools();
    expect(await call("get_competitor_pace", { driverName: "Max" })).toEqual({ success: false, error: "no such table: session_competitors" });
  });
});

describe("get_race_pace_comparison", () => {
  it("without names, the leader is compared with the car in P2 only", async () => {
    installFakeBridge(window, { commands: raceCommands([{ ...player, position: 1 }, { ...max, position: 2 }, { ...lando, position: 3 }]) });
    const call = await tools();
    const { data } = (await call("get_race_pace_comparison")) as { data: { comparisons: { driver: string }[] } };
    expect(data.comparisons.map((c) => c.driver)).toEqual(["Max Verstappen"]);
  });

  it("compares recent pace lap by lap and tells which way the gap goes", async () => {
    installFakeBridge(window, { commands: raceCommands(race) });
    const call = await tools();
    const answer = await call("get_race_pace_comparison", { drivers: ["lando", "senna"], includePlayerSectors: false });
    expect(answer).toEqual({
      success: true,
      data: {
        comparisons: [
          {
            driver: "Lando Norris",
            car: "Porsche 911 GT3 R",
            class: "GT3",
            position: 3,
            found: true,
            bestLapTime: "1:31.300",
            recentAvg: "1:31.350",
            playerRecentAvg: "1:30.640",
            paceGap: "-0.710s per lap",
            gapTrend: "you are faster — gap will close",
            lapSkimla: [
              { lap: 1, player: "1:30.800", competitor: null, delta: null },
              { lap: 2, player: "1:30.600", competitor: "1:31.400", delta: "-0.800s" },
              { lap: 3, player: "1:30.700", competitor: "1:31.300", delta: "-0.600s" },
              { lap: 4, player: "1:30.600", competitor: null, delta: null },
              { lap: 5, player: "1:30.500", competitor: null, delta: null },
            ],
          },
          { driver: "senna", found: false },
        ],
        playerSectors: null,
        playerBestLap: "1:30.500",
        summary: "Lando Norris: you are faster — gap will close",
      },
    });
  });

  it("keeps the last ten laps and gives the player's newest analysed lap by corner", async () => {
    const long: RaceCar = { ...max, laps: Array.from({ length: 14 }, (_, i) => 89 + i / 10) };
    installFakeBridge(window, { commands: raceCommands([long, player]) });
    const { trackMapper } = await import("../../src/coaching/trackMapper");
    trackMapper.startTrack("Spa", 7004);
    new StintDriver((sample, lap, valid) => trackMapper.feedSample(sample, lap, valid)).drive([{ options: { corners: 2 } }, { options: { corners: 2 } }]);
    const call = await tools();
    const { data } = (await call("get_race_pace_comparison", { drivers: ["max"] })) as {
      data: { comparisons: { lapSkimla: { lap: number }[]; gapTrend: string }[]; playerSectors: unknown };
    };
    expect(data.comparisons[0].lapSkimla.map((entry) => entry.lap)).toEqual([5, 6, 7, 8, 9, 10, 11, 12, 13, 14]);
    expect(data.comparisons[0].gapTrend).toBe("they are faster — gap will close");
    expect(data.playerSectors).toEqual({
      lap: 2,
      time: "59.500",
      corners: [
        { corner: "T1", time: "10.000s", deltaToBest: "+0.000s" },
        { corner: "T2", time: "9.000s", deltaToBest: "+0.000s" },
      ],
    });
  });

  it.each<[string, Record<string, FakeAnswer>, unknown]>([
    ["no snapshots yet", raceCommands(race, { session_db_get_session_competitors: { value: [] } }), { status: "no_data", message: "No competitor data yet in this session." }],
    [
      "nobody to compare with",
      raceCommands(race, { "plugin:sim-bridge|get_standings": { error: "Simulator not connected" } }),
      { status: "no_targets", message: "No competitors to compare. Provide driver names or have drivers ahead/behind." },
    ],
  ])("%s", async (_, commands, data) => {
    installFakeBridge(window, { commands });
    const call = await tools();
    expect(await call("get_race_pace_comparison")).toEqual({ success: true, data });
  });
});

describe("get_competitor_consistency", () => {
  it.each<[string, number[], string, string]>([
    ["clearly faster", [89.9, 90.0, 90.1], "high — clearly faster than you", "-0.640s (positive = competitor slower)"],
    ["slightly faster", [90.3, 90.4, 90.5], "moderate — slightly faster", "-0.240s (positive = competitor slower)"],
    ["as fast", [90.7, 90.7, 90.7], "even — similar pace", "+0.060s (positive = competitor slower)"],
    ["slower", [91.1, 91.2, 91.3], "minimal — you are clearly faster", "+0.560s (positive = competitor slower)"],
  ])("a competitor %s than the player's 1:30.640", async (_, laps, threatLevel, paceGap) => {
    installFakeBridge(window, { commands: raceCommands([{ ...lando, laps }, player]) });
    const call = await tools();
    const { data } = (await call("get_competitor_consistency", { driverName: "norris" })) as { data: { comparison: object } };
    expect(data.comparison).toMatchObject({ threatLevel, paceGap });
  });

  it("tells both drivers' spread and the competitor's trend", async () => {
    installFakeBridge(window, { commands: raceCommands([{ ...max, laps: [90.0, 90.1, 90.0, 90.2, 90.9, 91.0, 91.1, 91.2] }, player]) });
    const call = await tools();
    expect(await call("get_competitor_consistency", { position: "ahead" })).toEqual({
      success: true,
      data: {
        driver: "Max Verstappen",
        car: "Ferrari 296 GT3",
        position: 1,
        competitor: { avgLapTime: "1:30.563", bestLapTime: "1:30.000", stdDev: "0.497s", consistency: "consistent", trend: "fading", lapsAnalyzed: 8 },
        player: { avgLapTime: "1:30.640", bestLapTime: "1:30.500", stdDev: "0.102s", consistency: "very consistent" },
        comparison: { paceGap: "-0.077s (positive = competitor slower)", threatLevel: "even — similar pace", bestLapGap: "+0.500s" },
      },
    });
  });

  it("a driver without timed laps reads from 0 s and has no best-lap gap", async () => {
    installFakeBridge(window, { commands: raceCommands([{ ...lando, laps: [null, null] }, player]) });
    const call = await tools();
    const { data } = (await call("get_competitor_consistency", { driverName: "Lando" })) as { data: Record<string, Record<string, unknown>> };
    expect(data.competitor).toMatchObject({ avgLapTime: "0:00.000", bestLapTime: "0:00.000", lapsAnalyzed: 0, trend: "unknown" });
    expect(data.comparison.bestLapGap).toBeNull();
  });

  it.each<[string, Record<string, unknown>, Record<string, FakeAnswer>, unknown]>([
    ["nobody ahead of the leader", { position: "ahead" }, raceCommands([{ ...player, position: 1 }, lando]), { success: true, data: { message: "You are in the lead!" } }],
    ["no name and no position", {}, raceCommands(race), { success: false, error: "Provide driverName or position." }],
    ["a name nobody has", { driverName: "Senna" }, raceCommands(race), { success: true, data: { status: "not_found", message: 'No competitor "Senna" found.' } }],
  ])("%s", async (_, args, commands, answer) => {
    installFakeBridge(window, { commands });
    const call = await tools();
    expect(await call("get_competitor_consistency", args)).toEqual(answer);
  });
});
