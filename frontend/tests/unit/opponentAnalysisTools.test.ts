// @vitest-environment jsdom
// The live opponent analysis tools against the scripted sim-bridge plugin and
// statistics commands: which car is analysed, the pace and threat texts, the
// strategy line, and how "not connected" and "not implemented" are told.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ToolArguments } from "../../src/assistant/assistantTool";
import { formatTimeRemaining } from "../../src/assistant/tools/live/timeRemainingText";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { type Car, session, standings, telemetry } from "../support/liveRecords";
import { toolNamed } from "../support/tools";

afterEach(() => vi.restoreAllMocks());

const ok = (value: unknown): FakeAnswer => ({ value });
const live = (name: string) => `plugin:sim-bridge|${name}`;

async function call(name: string, args: ToolArguments, commands: Record<string, FakeAnswer>) {
  const bridge = installFakeBridge(window, { commands });
  vi.resetModules();
  const { researchTools } = await import("../../src/assistant/tools/researchTools");
  const outcome = await toolNamed(researchTools, name).execute(args);
  return { outcome, names: bridge.calls.map((c) => c.name) };
}

// Player (index 2) P3; gaps are each car's interval to the car in front.
const field: Car[] = [
  { name: "Ada Quinn", position: 1, gapAhead: null, gapToLeader: 0, best: 90.4, last: 91.0 },
  { name: "Ben Smith", position: 2, gapAhead: 1.4, gapToLeader: 1.4, best: 91.2, last: 91.9 },
  { name: "You", position: 3, gapAhead: 0.7, gapToLeader: 2.1, best: 91.0, last: 91.5, car: "BMW M4 GT3" },
  { name: "Cara Smithers", position: 4, gapAhead: 0.4, gapToLeader: 2.5, best: 91.8, last: 92.1 },
  { name: "Dev Iyer", position: 5, gapAhead: 2.2, gapToLeader: 4.7, best: 0, last: 93.4 },
];

const liveRead = (cars: Car[] = field, playerIdx: number | null = 2, changes: Record<string, FakeAnswer> = {}) => ({
  [live("get_standings")]: ok(standings(cars, playerIdx)),
  [live("get_session")]: ok(session()),
  [live("get_telemetry")]: ok(telemetry({ fuelLiters: 30, fuelPerLap: 2.5, lap: 12 })),
  ...changes,
});

describe("analyze_driver", () => {
  it.each<[string, string, Record<string, unknown>]>([
    [
      "the car ahead in any letter case: the player's interval to it, and they are slower",
      "Ahead",
      {
        driver: { name: "Ben Smith", car: "Porsche 911 GT3 R", position: 2, relative: "ahead", gap: "0.70s" },
        pace: { theirBestLap: "1:31.200", yourBestLap: "1:31.000", theirLastLap: "1:31.900", yourLastLap: "1:31.500", analysis: "Similar pace - within 0.5s on best laps" },
        recommendation: "Evenly matched - race smart, avoid incidents",
      },
    ],
    [
      "a car behind that is 0.8 s a lap slower",
      "behind",
      { driver: { name: "Cara Smithers", relative: "behind", gap: "0.40s" }, pace: { analysis: "You are 0.80s faster on best lap" }, recommendation: "You have the pace - gap should grow naturally" },
    ],
    [
      "a faster car found by name, two places ahead",
      "ada",
      {
        driver: { name: "Ada Quinn", relative: "ahead", gap: "2.10s" },
        pace: { analysis: "Ada Quinn is 0.60s faster on best lap" },
        recommendation: "You'll need to push hard to catch or keep up with them",
      },
    ],
    [
      "the player's own record by name",
      "you",
      { driver: { name: "You", relative: "same position", gap: "0.00s" }, pace: { analysis: "Similar pace - within 0.5s on best laps" } },
    ],
    ["a car without a best lap", "iyer", { pace: { theirBestLap: null, analysis: "Insufficient data for pace comparison" }, recommendation: "" }],
  ])("%s", async (_, target, expected) => {
    const { outcome } = await call("analyze_driver", { target }, liveRead());
    expect(outcome.success).toBe(true);
    expect(outcome.data).toMatchObject({ found: true, iracingProfile: null, track: "Spa-Francorchamps", ...expected });
  });

  it.each<[number, number, string]>([
    [90.2, 1, "You'll need to push hard to catch or keep up with them"],
    [90.2, 3, "They're faster - consider letting them by cleanly to save time"],
    [91.8, 1, "You're faster - look for a clean overtake opportunity"],
  ])("a car with best %s at position %s", async (theirBest, position, recommendation) => {
    const cars = [{ name: "You", position: 2, best: 91.0, gapAhead: 0.5 }, { name: "Other", position, best: theirBest, gapAhead: 0.5 }];
    const { outcome } = await call("analyze_driver", { target: "other" }, liveRead(cars, 0));
    expect(outcome.data).toMatchObject({ recommendation });
  });

  it("adds the road licence from the statistics, warning of a low safety rating", async () => {
    const commands = {
      ...liveRead(),
      iracing_search_drivers: ok([
        { custId: 5, displayName: "Ben Smithson", clubName: "", countryCode: "" },
        { custId: 9, displayName: "ben smith", clubName: "", countryCode: "" },
      ]),
      iracing_get_profile: ok({
        custId: 9, displayName: "Ben Smith", clubName: "", memberSince: "", lastLogin: "",
        licenses: [{ categoryId: 2, categoryName: "Road", licenseLevel: 9, licenseLevelName: "D 1.85", safetyRating: 1.854, iRating: 1720, color: "" }],
      }),
    };
    const { outcome, names } = await call("analyze_driver", { target: "ahead" }, commands);
    expect(names).toEqual([live("get_standings"), live("get_session"), "iracing_search_drivers", "iracing_get_profile"]);
    expect(outcome.data).toMatchObject({
      iracingProfile: { iRating: 1720, safetyRating: "1.85", license: "D 1.85" },
      recommendation: "Evenly matched - race smart, avoid incidents ⚠️ Low SR - give extra room!",
    });
  });

  it.each<[string, Car[], number | null, string, unknown]>([
    ["ahead of the leader", field, 0, "ahead", { success: true, data: { found: false, message: "You are in first place - no one ahead!" } }],
    ["behind the last car", field, 4, "behind", { success: true, data: { found: false, message: "You are in last place - no one behind!" } }],
    ["a name nobody has", field, 2, "ZED", { success: true, data: { found: false, message: 'No driver found matching "zed"' } }],
    ["no player", field, null, "ahead", { success: false, error: "Player not found in session" }],
    ["a player without a standing", field, 7, "ahead", { success: false, error: "Player standing not found" }],
  ])("%s", async (_, cars, playerIdx, target, expected) => {
    expect((await call("analyze_driver", { target }, liveRead(cars, playerIdx))).outcome).toEqual(expected);
  });

  it("a named driver without a standing, and a standing without a driver record", async () => {
    const noStanding = standings(field, 2);
    noStanding.standings = noStanding.standings.filter((s) => s.carIdx !== 0);
    expect((await call("analyze_driver", { target: "ada" }, { ...liveRead(), [live("get_standings")]: ok(noStanding) })).outcome).toEqual({
      success: false,
      error: "Driver standing not found",
    });
    const noDriver = standings(field, 2);
    noDriver.drivers = noDriver.drivers.filter((d) => d.carIdx !== 1);
    expect((await call("analyze_driver", { target: "ahead" }, { ...liveRead(), [live("get_standings")]: ok(noDriver) })).outcome).toEqual({
      success: false,
      error: "Driver info not found",
    });
  });
});

describe("get_race_situation_analysis", () => {
  it("lists the cars around the player, both threats, the fuel and the attack line", async () => {
    const { outcome, names } = await call("get_race_situation_analysis", { analysisDepth: "quick" }, liveRead([...field].reverse(), 2));
    expect(names.sort()).toEqual([live("get_session"), live("get_standings"), live("get_telemetry")]);
    expect(outcome.data).toEqual({
      session: { type: "Race", track: "Spa-Francorchamps", flag: "green", remaining: "30:00" },
      position: { current: 3, total: 5, gapToLeader: "2.1" },
      nearbyDrivers: [
        { position: 1, name: "Ada Quinn", car: "Porsche 911 GT3 R", isPlayer: false, gap: null, bestLap: 90.4, lastLap: 91, inPits: false },
        { position: 2, name: "Ben Smith", car: "Porsche 911 GT3 R", isPlayer: false, gap: 1.4, bestLap: 91.2, lastLap: 91.9, inPits: false },
        { position: 3, name: "You", car: "BMW M4 GT3", isPlayer: true, gap: 0.7, bestLap: 91, lastLap: 91.5, inPits: false },
        { position: 4, name: "Cara Smithers", car: "Porsche 911 GT3 R", isPlayer: false, gap: 0.4, bestLap: 91.8, lastLap: 92.1, inPits: false },
        { position: 5, name: "Dev Iyer", car: "Porsche 911 GT3 R", isPlayer: false, gap: 2.2, bestLap: 0, lastLap: 93.4, inPits: false },
      ],
      threats: [
        { type: "opportunity", driver: "Ben Smith", detail: "Ben Smith is only 0.7s ahead. Overtake opportunity!" },
        { type: "pressure", driver: "Cara Smithers", detail: "Cara Smithers is right on your tail (0.4s). Defend or push!" },
      ],
      fuel: { current: "30.0", perLap: "2.50", lapsRemaining: 8, needsPit: false },
      strategy: "Attack mode! Push to catch the car ahead before the one behind catches you.",
    });
  });

  it.each<[string, number | null, number | null, string]>([
    ["clean air", 1.5, 0.9, "Clean air ahead. Focus on consistent lap times."],
    ["a car to catch", 0.95, 0.9, "Attack opportunity. Close the gap and look for a pass."],
    ["a car on the tail", null, 0.45, "Under pressure. Focus on hitting your marks and defend when needed."],
  ])("%s", async (_, playerGap, behindGap, strategy) => {
    const cars: Car[] = [
      { name: "A", position: 1 },
      { name: "You", position: 2, gapAhead: playerGap },
      { name: "B", position: 3, gapAhead: behindGap },
    ];
    const { outcome } = await call("get_race_situation_analysis", {}, liveRead(cars, 1));
    expect(outcome.data).toMatchObject({ strategy });
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>, unknown]>([
    ["a timed race with 3725 s left", { timeRemaining: 3725 }, {}, "62:05"],
    ["a lap race", { timeRemaining: 0, lapsTotal: 20 }, { lap: 12 }, "8 laps"],
    ["neither", { timeRemaining: null, lapsTotal: 0 }, {}, "Unknown"],
  ])("remaining: %s", async (_, sessionChanges, telemetryChanges, remaining) => {
    const { outcome } = await call("get_race_situation_analysis", {}, liveRead(field, 2, {
      [live("get_session")]: ok(session(sessionChanges)),
      [live("get_telemetry")]: ok(telemetry({ fuelPerLap: 0, ...telemetryChanges })),
    }));
    expect(outcome.data).toMatchObject({ session: { remaining }, fuel: null });
  });

  it("formats time remaining as minutes and padded seconds", () => {
    expect([3725, 59, 60.9, 0].map(formatTimeRemaining)).toEqual(["62:05", "0:59", "1:00", "0:00"]);
  });
});

describe("the opponent tools without a simulator", () => {
  it.each<[string, ToolArguments, string, unknown]>([
    ["analyze_driver", { target: "ahead" }, "Simulator not connected", { success: false, error: "No simulator connected" }],
    ["lookup_driver_car", { driverName: "smith" }, "Not connected: iRacing not running", { success: false, error: "No simulator connected." }],
    ["get_race_situation_analysis", {}, "Simulator not connected", { success: false, error: "No simulator connected" }],
    ["get_race_situation_analysis", {}, "get_standings not implemented for acc", { success: true, data: { mock: true, note: "Requires sim-bridge connection" } }],
    ["analyze_driver", { target: "ahead" }, "get_standings not implemented for acc", { success: false, error: "get_standings not implemented for acc" }],
    ["lookup_driver_car", { driverName: "smith" }, "Failed to read shared memory", { success: false, error: "Failed to read shared memory" }],
  ])("%s when the read fails with %j", async (name, args, error, expected) => {
    const { outcome } = await call(name, args, liveRead(field, 2, { [live("get_standings")]: { error } }));
    expect(outcome).toEqual(expected);
  });
});

describe("lookup_driver_car", () => {
  it("finds every driver whose name holds the text in any case", async () => {
    const cars = [...field];
    const live3 = standings(cars, 2);
    live3.standings = live3.standings.filter((s) => s.carIdx !== 3);
    const { outcome } = await call("lookup_driver_car", { driverName: "SMI" }, { [live("get_standings")]: ok(live3) });
    expect(outcome.data).toEqual({
      found: true,
      matchCount: 2,
      drivers: [
        { name: "Ben Smith", car: "Porsche 911 GT3 R", carId: 101, isPlayer: false, position: 2, bestLap: "1:31.200", lastLap: "1:31.900", lapsComplete: 7 },
        { name: "Cara Smithers", car: "Porsche 911 GT3 R", carId: 103, isPlayer: false, position: null, bestLap: null, lastLap: null, lapsComplete: 0 },
      ],
    });
    expect((await call("lookup_driver_car", { driverName: "ZED" }, { [live("get_standings")]: ok(live3) })).outcome.data).toEqual({
      found: false,
      message: 'No driver found matching "zed" in current session.',
    });
  });
});
