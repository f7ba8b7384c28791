// @vitest-environment jsdom
// The live session tools against the scripted sim-bridge plugin: what each
// answers the model from the simulator's records, the fuel estimate, and the
// texts of failed reads.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ToolArguments } from "../../src/assistant/assistantTool";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { type Car, session, standings, telemetry } from "../support/liveRecords";
import { toolNamed } from "../support/tools";

afterEach(() => vi.restoreAllMocks());

const bridgeCommand = (name: string) => `plugin:sim-bridge|${name}`;
const ok = (value: unknown): FakeAnswer => ({ value });
const notConnected: FakeAnswer = { error: "Simulator not connected" };

type LiveAnswers = Partial<Record<"get_available_sims" | "get_telemetry" | "get_extended_telemetry" | "get_session" | "get_standings", FakeAnswer>>;

// A fresh page (the session database client starts closed) and one tool call.
async function call(name: string, args: ToolArguments, live: LiveAnswers, commands: Record<string, FakeAnswer> = {}) {
  const bridge = installFakeBridge(window, {
    commands: { ...Object.fromEntries(Object.entries(live).map(([command, answer]) => [bridgeCommand(command), answer])), ...commands },
  });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.resetModules();
  const [{ simBridgeTools }, { coreTools }] = await Promise.all([
    import("../../src/assistant/tools/simBridgeTools"),
    import("../../src/assistant/tools/coreTools"),
  ]);
  const outcome = await toolNamed([...simBridgeTools, ...coreTools], name).execute(args);
  return { outcome, calls: bridge.calls.map((c) => c.name.replace("plugin:sim-bridge|", "")), json: JSON.parse(JSON.stringify(outcome)) };
}

// Player P3 of five; gaps are each car's interval to the car in front.
const field: Car[] = [
  { name: "Ada Quinn", position: 1, gapAhead: null, gapToLeader: 0, best: 91.2, last: 91.9 },
  { name: "Ben Ortiz", position: 2, gapAhead: 1.4, gapToLeader: 1.4, best: 91.5, last: 92.0 },
  { name: "You", position: 3, gapAhead: 0.85, gapToLeader: 2.25, best: 91.873, last: 92.456 },
  { name: "Cara Novak", position: 4, gapAhead: 0.4, gapToLeader: 2.65, best: 92.1, last: 92.3 },
  { name: "Dev Iyer", position: 5, gapAhead: 3.1, gapToLeader: 5.75, best: 93.0, last: 93.4 },
];

describe("get_live_telemetry", () => {
  it("answers speeds, percent inputs, fuel, laps and status; extended adds the rest, leaving out what the simulator lacks", async () => {
    const basic = await call("get_live_telemetry", {}, { get_telemetry: ok(telemetry()) });
    expect(basic.outcome).toEqual({
      success: true,
      data: {
        speed: { kph: 212.4, mph: 131.98 },
        rpm: 7450,
        gear: 5,
        inputs: { throttle: 87, brake: 0 },
        fuel: { current: 42.26, perLap: 2.75 },
        lap: { current: 8, time: 47.2, best: 91.873, last: 92.456 },
        status: { inPits: false, absActive: false, tcActive: true },
      },
    });
    const { waterTemp: _, ...withoutWater } = { ...telemetry(), clutch: 0.125, rpmMax: 8500, trackLength: 7004, waterTemp: 0, oilTemp: 97, tires: null, brakeTemps: { lf: 410 } };
    const extended = await call("get_live_telemetry", { extended: true }, { get_extended_telemetry: ok(withoutWater) });
    expect(extended.calls).toEqual(["get_extended_telemetry"]);
    expect(extended.json.data).toMatchObject({
      rpmMax: 8500,
      inputs: { throttle: 87, brake: 0, clutch: 13, steering: -0.05 },
      fuel: { current: 42.26, capacity: 110, perLap: 2.75 },
      lap: { deltaToBest: 0.41 },
      position: { trackPercent: 46, lapDistance: 3150, trackLength: 7004 },
      status: { onPitRoad: false, inPits: false },
      tires: null,
      brakeTemps: { lf: 410 },
    });
    expect(extended.json.data.temps).toEqual({ oil: 97 });
  });

  it("fails with the plugin's text and the advice", async () => {
    const { outcome } = await call("get_live_telemetry", {}, { get_telemetry: notConnected });
    expect(outcome).toEqual({ success: false, error: "Failed to get telemetry: Simulator not connected. Make sure simulator is running and connected." });
  });
});

describe("get_live_session", () => {
  it("answers the track, weather and time; a malformed answer fails under the same text", async () => {
    const { outcome } = await call("get_live_session", {}, { get_session: ok(session({ timeRemaining: null })) });
    expect(outcome.data).toEqual({
      sessionType: "Race",
      track: { name: "Spa-Francorchamps", length: 7004, turns: 19 },
      weather: { ambientTemp: 21, trackTemp: 33.5, humidity: 55, windSpeed: 2.1 },
      time: { remaining: null, lapsTotal: 20, lapsCompleted: 8 },
      flag: "green",
      carCount: 6,
    });
    const { weather: _, ...noWeather } = session();
    const malformed = await call("get_live_session", {}, { get_session: ok(noWeather) });
    expect(malformed.outcome.success).toBe(false);
    expect(malformed.outcome.error).toMatch(/^Failed to get session info: .*ambientTemp/);
  });
});

describe("get_live_standings", () => {
  const ten: Car[] = Array.from({ length: 10 }, (_, i) => ({ name: `Driver ${i + 1}`, position: i + 1 }));

  it.each<[string, number | null, ToolArguments, number[]]>([
    ["everyone", 4, {}, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ["three places either side of the player", 4, { aroundPlayer: true }, [2, 3, 4, 5, 6, 7, 8]],
    ["without the player's standing, the cars within three of position 0", 42, { aroundPlayer: true }, [1, 2, 3]],
    ["without a player, everyone", null, { aroundPlayer: true }, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ["cars without a position are not around the player", 1, { aroundPlayer: true, withUnplaced: true }, [1, 2, 3, 4, 5]],
    ["nor around a player without a standing", 42, { aroundPlayer: true, withUnplaced: true }, [1, 2, 3]],
  ])("%s", async (_, playerIdx, { withUnplaced, ...args }, positions) => {
    // Two cars that joined late and have no position yet (0).
    const cars = withUnplaced ? [...ten, { name: "Late Joiner", position: 0 }, { name: "Later Joiner", position: 0 }] : ten;
    const { outcome } = await call("get_live_standings", args, { get_standings: ok(standings(cars, playerIdx)) });
    const data = outcome.data as { standings: { position: number }[]; totalDrivers: number; playerPosition?: number };
    expect(data.standings.map((s) => s.position)).toEqual(positions);
    expect(data.totalDrivers).toBe(cars.length);
    expect(data.playerPosition).toBe(playerIdx !== null && playerIdx < 10 ? playerIdx + 1 : undefined);
  });

  it("names each car from its driver record, and a car without one as Unknown", async () => {
    const live = standings(field.slice(0, 2), 1);
    live.drivers = live.drivers.slice(1);
    const { outcome } = await call("get_live_standings", {}, { get_standings: ok(live) });
    expect((outcome.data as { standings: unknown[] }).standings).toEqual([
      { position: 1, name: "Unknown", car: "Unknown", lap: 8, lastLapTime: 91.9, bestLapTime: 91.2, gapToLeader: 0, gapAhead: null, inPits: false, isPlayer: false },
      {
        position: 2, name: "Ben Ortiz", car: "Porsche 911 GT3 R", class: "GT3", lap: 8, lastLapTime: 92, bestLapTime: 91.5,
        gapToLeader: 1.4, gapAhead: 1.4, inPits: false, isPlayer: true,
      },
    ]);
  });
});

describe("get_driver_nearby", () => {
  it.each<[string, Car[], number | null, string, unknown]>([
    [
      "the car ahead, with the player's own interval to it",
      field, 2, "ahead",
      { success: true, data: { found: true, position: "ahead", driver: { name: "Ben Ortiz", car: "Porsche 911 GT3 R", class: "GT3" }, gap: 0.85, lapTime: { last: 92, best: 91.5 }, inPits: false } },
    ],
    [
      "the car behind, with its interval to the player",
      field, 2, "behind",
      { success: true, data: { found: true, position: "behind", driver: { name: "Cara Novak", car: "Porsche 911 GT3 R", class: "GT3" }, gap: 0.4, lapTime: { last: 92.3, best: 92.1 }, inPits: false } },
    ],
    ["ahead while leading, even beside a car without a position", [...field, { name: "Late Joiner", position: 0 }], 0, "ahead", { success: true, data: { found: false, message: "You are in the lead!" } }],
    ["behind while last", field, 4, "behind", { success: true, data: { found: false, message: "You are in last place" } }],
    ["no player", field, null, "ahead", { success: false, error: "Player not found in standings" }],
    ["a player without a standing", field, 9, "ahead", { success: false, error: "Player standing not found" }],
  ])("%s", async (_, cars, playerIdx, position, answer) => {
    const { outcome } = await call("get_driver_nearby", { position }, { get_standings: ok(standings(cars, playerIdx)) });
    expect(outcome).toEqual(answer);
  });

  it("fails with the plugin's text", async () => {
    const { outcome } = await call("get_driver_nearby", { position: "behind" }, { get_standings: notConnected });
    expect(outcome).toEqual({ success: false, error: "Failed to get driver info: Simulator not connected" });
  });
});

describe("get_sim_status", () => {
  it("tells connected, available and active simulators, and never fails", async () => {
    const sims = [
      { simulator: "iracing", connected: false, error: "Not connected: iRacing not running or not accessible" },
      { simulator: "acc", connected: true, error: null },
      { simulator: "lmu", connected: false, error: null },
      { simulator: "ams2", connected: true },
    ];
    expect((await call("get_sim_status", {}, { get_available_sims: ok(sims) })).outcome).toEqual({
      success: true,
      data: { connected: ["acc", "ams2"], available: ["lmu"], activeSimulator: "acc", isConnected: true },
    });
    expect((await call("get_sim_status", {}, {})).outcome).toEqual({
      success: true,
      data: { connected: [], available: [], activeSimulator: null, isConnected: false, note: "sim-bridge plugin not available" },
    });
  });
});

describe("fuel estimate", () => {
  const strategy = (t: Parameters<typeof telemetry>[0], s: Parameters<typeof session>[0], args: ToolArguments = {}) =>
    call("calculate_fuel_strategy", args, { get_telemetry: ok(telemetry(t)), get_session: ok(session(s)) });

  it.each<[string, Parameters<typeof telemetry>[0], Parameters<typeof session>[0], ToolArguments, Record<string, unknown>]>([
    [
      "a stop needed: 20.04 L at 2.5 L a lap for 10 laps",
      { fuelLiters: 20.04, fuelPerLap: 2.5 }, {}, { targetLaps: 10 },
      { currentFuel: 20, fuelPerLap: 2.5, lapsRemaining: 8, targetLaps: 10, requiredFuel: 27.5, fuelToAdd: 7.5, needsPitStop: true, recommendation: "Pit stop needed. Add 8L of fuel." },
    ],
    [
      "enough fuel for the laps left of a lap race, with a wider margin",
      { fuelLiters: 60, fuelPerLap: 2.5 }, { lapsTotal: 20, lapsCompleted: 8 }, { safetyMargin: 2 },
      { currentFuel: 60, fuelPerLap: 2.5, lapsRemaining: 24, targetLaps: 12, requiredFuel: 35, fuelToAdd: 0, needsPitStop: false, recommendation: "Fuel is sufficient for 24 laps." },
    ],
    ["a timed race: 600 s at 90 s a lap is 7 laps", { lastLapTime: 90 }, { lapsTotal: 0, timeRemaining: 600 }, {}, { targetLaps: 7 }],
    ["neither laps nor time left: 10 laps", {}, { lapsTotal: 0, timeRemaining: 0 }, {}, { targetLaps: 10 }],
    ["a target of 0 counts as none", {}, { lapsTotal: 20, lapsCompleted: 15 }, { targetLaps: 0 }, { targetLaps: 5 }],
    ["no consumption measured yet: 3 L a lap", { fuelPerLap: null, fuelLiters: 30 }, { lapsTotal: 20, lapsCompleted: 10 }, {}, { fuelPerLap: 3, requiredFuel: 33, lapsRemaining: 10 }],
    [
      "a use of 0 a lap names no number of laps",
      { fuelPerLap: 0 }, {}, {},
      { fuelPerLap: 0, lapsRemaining: null, requiredFuel: 0, needsPitStop: false, recommendation: "Fuel use per lap is not known yet. Complete a lap for a fuel estimate." },
    ],
  ])("calculate_fuel_strategy: %s", async (_, t, s, args, expected) => {
    const { outcome, calls } = await strategy(t, s, args);
    expect(outcome.success).toBe(true);
    expect(outcome.data).toMatchObject(expected);
    expect(calls).toEqual(["get_telemetry", "get_session"]);
  });

  it.each<[string, Parameters<typeof telemetry>[0], Parameters<typeof session>[0], Record<string, unknown>]>([
    [
      "a stop needed, with one lap of margin",
      { fuelLiters: 20.04, fuelPerLap: 2.5 }, { lapsTotal: 20, lapsCompleted: 10 },
      { currentFuel: 20, fuelCapacity: 110, fuelPerLap: 2.5, lapsRemaining: 8, targetLaps: 10, needsPitStop: true, recommendation: "Pit stop needed. Add ~8L." },
    ],
    [
      "exactly enough with the margin",
      { fuelLiters: 27.5, fuelPerLap: 2.5 }, { lapsTotal: 20, lapsCompleted: 10 },
      { lapsRemaining: 11, needsPitStop: false, recommendation: "Fuel is sufficient for 11 laps." },
    ],
    [
      "no use measured: the per-lap figure is null",
      { fuelPerLap: 0 }, {},
      { fuelPerLap: null, lapsRemaining: null, needsPitStop: false, recommendation: "Fuel use per lap is not known yet. Complete a lap for a fuel estimate." },
    ],
  ])("get_fuel_info: %s", async (_, t, s, expected) => {
    // A target laps argument is not one of this tool's: the session decides.
    const { outcome } = await call("get_fuel_info", { targetLaps: 3 }, { get_telemetry: ok(telemetry(t)), get_session: ok(session(s)) });
    expect(outcome.data).toMatchObject(expected);
  });

  // 19.6 L in a 45 L tank takes 25.4 L; 19 laps left need 60 L at an assumed 3 L a lap (57 L at a measured 3).
  const estimateNote = " Fuel use per lap is assumed at 3L: an estimate until a lap has been measured.";
  it.each<[string, Parameters<typeof telemetry>[0], Parameters<typeof session>[0], Record<string, unknown>, Record<string, unknown>]>([
    [
      "no use measured yet, more than the tank takes",
      { fuelPerLap: null, fuelLiters: 19.6, fuelCapacity: 45 }, { lapsTotal: 20, lapsCompleted: 1 },
      { fuelPerLap: 3, fuelPerLapAssumed: true, requiredFuel: 60, fuelToAdd: 25.4, recommendation: `Pit stop needed. Add 25L of fuel to fill the tank; another stop is needed for the remaining 15L.${estimateNote}` },
      { fuelPerLap: 3, fuelPerLapAssumed: true, recommendation: `Pit stop needed. Add ~25L to fill the tank; another stop is needed for the remaining ~15L.${estimateNote}` },
    ],
    [
      "a measured use, more than the tank takes",
      { fuelPerLap: 3, fuelLiters: 19.6, fuelCapacity: 45 }, { lapsTotal: 20, lapsCompleted: 1 },
      { fuelPerLapAssumed: false, fuelToAdd: 25.4, recommendation: "Pit stop needed. Add 25L of fuel to fill the tank; another stop is needed for the remaining 15L." },
      { fuelPerLapAssumed: false, recommendation: "Pit stop needed. Add ~25L to fill the tank; another stop is needed for the remaining ~15L." },
    ],
    [
      "no use measured yet, within the tank",
      { fuelPerLap: null, fuelLiters: 30, fuelCapacity: 110 }, { lapsTotal: 20, lapsCompleted: 10 },
      { fuelPerLapAssumed: true, fuelToAdd: 3, recommendation: `Pit stop needed. Add 3L of fuel.${estimateNote}` },
      { fuelPerLapAssumed: true, recommendation: `Pit stop needed. Add ~3L.${estimateNote}` },
    ],
    [
      "no use measured yet, enough fuel",
      { fuelPerLap: null, fuelLiters: 40, fuelCapacity: 45 }, { lapsTotal: 20, lapsCompleted: 15 },
      { fuelPerLapAssumed: true, needsPitStop: false, recommendation: `Fuel is sufficient for 13 laps.${estimateNote}` },
      { fuelPerLapAssumed: true, needsPitStop: false, recommendation: `Fuel is sufficient for 13 laps.${estimateNote}` },
    ],
    [
      "a full tank that is not enough",
      { fuelPerLap: 3, fuelLiters: 45, fuelCapacity: 45 }, { lapsTotal: 20, lapsCompleted: 1 },
      { fuelToAdd: 0, needsPitStop: true, recommendation: "The tank is full; another stop is needed for the remaining 15L." },
      { needsPitStop: true, recommendation: "The tank is full; another stop is needed for the remaining ~15L." },
    ],
    [
      "the capacity not known: no limit",
      { fuelPerLap: 3, fuelLiters: 19.6, fuelCapacity: 0 }, { lapsTotal: 20, lapsCompleted: 1 },
      { fuelToAdd: 40.4, recommendation: "Pit stop needed. Add 41L of fuel." },
      { recommendation: "Pit stop needed. Add ~41L." },
    ],
  ])("both tools, %s", async (_, t, s, strategyAnswer, infoAnswer) => {
    expect((await strategy(t, s)).outcome.data).toMatchObject(strategyAnswer);
    const info = await call("get_fuel_info", {}, { get_telemetry: ok(telemetry(t)), get_session: ok(session(s)) });
    expect(info.outcome.data).toMatchObject(infoAnswer);
  });

  it("a failed telemetry read asks nothing more; the texts name the failed tool", async () => {
    const strategyFailed = await call("calculate_fuel_strategy", {}, { get_telemetry: notConnected, get_session: ok(session()) });
    expect(strategyFailed.outcome).toEqual({ success: false, error: "Failed to calculate fuel: Simulator not connected" });
    expect(strategyFailed.calls).toEqual(["get_telemetry"]);
    const infoFailed = await call("get_fuel_info", {}, { get_telemetry: ok(telemetry()), get_session: notConnected });
    expect(infoFailed.outcome).toEqual({ success: false, error: "Failed to get fuel info: Simulator not connected. Make sure simulator is running." });
  });
});

describe("get_lap_comparison", () => {
  it("answers the player's times against the leader's best; failed standings leave the leader's figures null", async () => {
    const live = { get_telemetry: ok(telemetry({ bestLapTime: 91.8734, lapTime: 0, lastLapTime: null })), get_standings: ok(standings(field, 2)) };
    expect((await call("get_lap_comparison", { compare_with: "leader" }, live)).outcome.data).toEqual({
      currentLapTime: null,
      bestLapTime: 91.8734,
      lastLapTime: null,
      deltaToBest: 0.41,
      leaderBestLap: 91.2,
      gapToLeader: 0.673,
      trackPosition: "45.7%",
      compareWith: "leader",
    });
    const withoutStandings = await call("get_lap_comparison", {}, { get_telemetry: ok(telemetry()), get_standings: notConnected });
    expect(withoutStandings.outcome.data).toMatchObject({ leaderBestLap: null, gapToLeader: null, compareWith: "best", currentLapTime: 47.2 });
    expect((await call("get_lap_comparison", {}, { get_telemetry: notConnected })).outcome).toEqual({
      success: false,
      error: "Failed to compare laps: Simulator not connected. Make sure simulator is running.",
    });
  });
});

describe("get_live_context", () => {
  const connected = ok([{ simulator: "iracing", connected: true }]);

  it("answers the session, the player and the cars within three places", async () => {
    const { outcome, calls } = await call("get_live_context", {}, {
      get_available_sims: connected,
      get_session: ok(session()),
      get_telemetry: ok(telemetry({ fuelLiters: 42.26, fuelCapacity: 110 })),
      get_standings: ok(standings([...field].reverse(), 2)),
    });
    expect(calls.slice(0, 1)).toEqual(["get_available_sims"]);
    expect(outcome.data).toEqual({
      connected: true,
      simulator: "iracing",
      session: { track: "Spa-Francorchamps", type: "Race", flag: "green", carCount: 6, weather: { ambient: "21°C", track: "33.5°C" } },
      player: {
        car: "Porsche 911 GT3 R",
        position: 3,
        lap: 8,
        speed: "212 km/h",
        fuel: "42.3L (38%)",
        lastLap: "1:32.456",
        bestLap: "1:31.873",
        trackPosition: "45.7%",
      },
      nearby: [
        { name: "Ada Quinn", position: 1, gap: "N/A", relative: "ahead" },
        { name: "Ben Ortiz", position: 2, gap: "1.40s", relative: "ahead" },
        { name: "Cara Novak", position: 4, gap: "0.40s", relative: "behind" },
        { name: "Dev Iyer", position: 5, gap: "3.10s", relative: "behind" },
      ],
    });
  });

  it("leaves out the cars that have no position yet", async () => {
    const { outcome } = await call("get_live_context", {}, {
      get_available_sims: connected,
      get_session: ok(session()),
      get_telemetry: ok(telemetry()),
      get_standings: ok(standings([{ name: "Late Joiner", position: 0 }, ...field.slice(1, 4)], 2)),
    });
    expect((outcome.data as { nearby: unknown }).nearby).toEqual([
      { name: "Ben Ortiz", position: 2, gap: "1.40s", relative: "ahead" },
      { name: "Cara Novak", position: 4, gap: "0.40s", relative: "behind" },
    ]);
  });

  it.each<[string, LiveAnswers, Record<string, unknown>]>([
    [
      "no simulator connected",
      { get_available_sims: ok([{ simulator: "iracing", connected: false }, { simulator: "acc", connected: false }]) },
      { connected: false, message: "No simulator connected. Start iRacing, ACC, or another supported sim.", availableSims: ["iracing", "acc"] },
    ],
    ["no simulator list at all", {}, { connected: false, availableSims: [] }],
    [
      "a connected simulator whose telemetry fails: the session still listed",
      { get_available_sims: connected, get_session: ok(session()), get_telemetry: notConnected, get_standings: ok(standings([field[2]], 0)) },
      { connected: true, player: null, session: expect.objectContaining({ track: "Spa-Francorchamps" }), nearby: "No nearby drivers" },
    ],
  ])("%s", async (_, live, expected) => {
    const { outcome } = await call("get_live_context", {}, live);
    expect(outcome.success).toBe(true);
    expect(outcome.data).toMatchObject(expected);
  });

  it("a malformed answer fails with the reading error's text", async () => {
    const { track: _, ...noTrack } = session();
    const { outcome } = await call("get_live_context", {}, { get_available_sims: connected, get_session: ok(noTrack) });
    expect(outcome.success).toBe(false);
    expect(outcome.error).toMatch(/name/);
  });
});

describe("check_local_data_and_telemetry", () => {
  it.each<[string, LiveAnswers, FakeAnswer, unknown]>([
    [
      "the database open, one simulator connected and one failing",
      { get_available_sims: ok([{ simulator: "iracing", connected: false, error: "shared memory unreadable" }, { simulator: "acc", connected: true }]) },
      ok(null),
      {
        localDatabase: { available: true, initialized: true },
        telemetry: { connected: true, availableSims: ["iracing", "acc"], connectedSim: "acc", errors: [{ simulator: "iracing", error: "shared memory unreadable" }] },
      },
    ],
    [
      "neither the database nor the plugin",
      {},
      { error: "Could not find local data directory" },
      { localDatabase: { available: false, initialized: false }, telemetry: { connected: false, availableSims: [], errors: [] } },
    ],
  ])("%s", async (_, live, init, expected) => {
    const { json } = await call("check_local_data_and_telemetry", {}, live, { session_db_init: init });
    expect(json).toEqual({ success: true, data: expected });
  });
});
