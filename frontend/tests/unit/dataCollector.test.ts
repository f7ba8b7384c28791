// @vitest-environment jsdom
// The live data collector over scripted polls: sessions by simulator, track
// and type; laps from the lap event and the poll, each lap number once; what
// it detects and records; what the coaching engine hears; the detector role;
// and what a failed write leaves behind.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Lap, Session } from "../../src/live/sessionDatabaseRecords";
import type { LapTime, RaceSession } from "../../src/live/activityRecords";
import { defaultSettings } from "../../src/stores/settingsStore";
import { CollectorRig, type LiveState, type RigOptions, liveState, settle, simBridge, store } from "../support/collectorRig";
import { logLines } from "../support/logLines";
import { useUnsavedLaps } from "../../src/live/unsavedLaps";

const rigs: CollectorRig[] = [];
// The page logger's lines of the test.
let lines: string[] = [];

beforeEach(() => {
  lines = logLines();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});

afterEach(async () => {
  for (const rig of rigs.splice(0)) {
    const stopped = rig.collector.stop();
    await vi.advanceTimersByTimeAsync(2000); // a poll under way gets its answers
    await stopped;
  }
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// A started collector (the lap event subscribed, the poll timer set), its
// start's commands forgotten.
async function startedRig(live?: LiveState, options?: RigOptions): Promise<CollectorRig> {
  const rig = new CollectorRig(window, live, options);
  rigs.push(rig);
  await rig.collector.start();
  rig.forget();
  return rig;
}

const names = (rig: CollectorRig) => rig.writes().map((call) => call.name);
const atLap = (lap: number, lastLapTime: number | null) => (live: LiveState) => Object.assign(live.telemetry!, { lap, lastLapTime });
const sessionOf = (rig: CollectorRig, index = 0) => rig.sent("session_db_create_session")[index].session as Session;

describe("sessions", () => {
  it("keeps one session for one simulator, track and session type, and ends it for another type", async () => {
    const rig = await startedRig();
    await rig.poll();
    const first = sessionOf(rig);
    expect(first).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      sim: "iracing",
      trackName: "Spa-Francorchamps",
      carName: "Porsche 911 GT3 R",
      sessionType: "Practice",
      startedAt: rig.now,
      endedAt: null,
      totalLaps: 0,
      bestLapTime: null,
      averageLapTime: null,
      conditions: '{"ambientTemp":21,"trackTemp":33.5,"subsessionId":70123456}',
    });
    expect(rig.sent(store("activity_start_session"))).toEqual([
      {
        session: {
          id: first.id,
          sim: "i_racing",
          trackName: "Spa-Francorchamps",
          trackLength: 7004,
          sessionType: "Practice",
          carName: "Porsche 911 GT3 R",
          startedAt: new Date(first.startedAt).toISOString(),
          source: "kerbwise",
          metadata: first.conditions,
        },
      },
    ]);
    expect(names(rig)).toEqual([
      "session_db_create_session",
      store("activity_start_session"),
      store("activity_init_telemetry"),
      "session_db_save_competitors",
      store("activity_push_telemetry"),
    ]);
    expect(lines).toContain('INFO  [data] Session started {"track":"Spa-Francorchamps"}');

    rig.forget();
    await rig.poll();
    expect(names(rig)).toEqual([store("activity_push_telemetry")]);

    rig.forget();
    await rig.poll((live) => (live.session!.sessionType = "Qualify"));
    expect(names(rig)).toEqual([
      "session_db_update_session",
      store("activity_end_telemetry"),
      store("activity_end_session"),
      "session_db_create_session",
      store("activity_start_session"),
      store("activity_init_telemetry"),
      "session_db_save_competitors",
      store("activity_push_telemetry"),
    ]);
    expect(rig.sent("session_db_update_session")).toEqual([{ session: { ...first, endedAt: rig.now } }]);
    expect(rig.sent(store("activity_end_session"))).toEqual([{ sessionId: first.id, endedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT.*Z$/) }]);
    const second = sessionOf(rig);
    expect(second.id).not.toBe(first.id);
    expect(second.sessionType).toBe("Qualify");
    expect(lines).toContain('INFO  [data] Session ended {"totalLaps":0}');
  });

  it.each<[string, (live: LiveState) => void]>([
    ["a failed session read", (live) => (live.session = null)],
    ["no connected simulator", (live) => (live.sims = [{ simulator: "iracing", connected: false }])],
  ])("%s ends the session, and the next good poll opens a new one", async (_, lose) => {
    const rig = await startedRig();
    await rig.poll();
    const kept = structuredClone(rig.live);
    rig.forget();
    await rig.poll(lose);
    expect(names(rig)).toEqual(["session_db_update_session", store("activity_end_telemetry"), store("activity_end_session")]);
    rig.forget();
    await rig.poll(lose);
    expect(names(rig)).toEqual([]);
    await rig.poll((live) => Object.assign(live, kept));
    expect(rig.sent("session_db_create_session")).toHaveLength(1);
    expect(sessionOf(rig).id).not.toBe((rig.sent("session_db_update_session")[0]?.session as Session | undefined)?.id);
  });

  it("names an unknown car and writes no competitors without standings, and keeps the subsession of iRacing only", async () => {
    const live = liveState();
    live.standings = null;
    live.extras = { sim: "acc", subsessionId: 99 };
    live.sims = [{ simulator: "acc", connected: true }];
    const rig = await startedRig(live);
    const lapCompleted = vi.spyOn(rig.coaching, "onLapCompleted");
    await rig.poll();
    await rig.poll(atLap(2, 101.5));
    expect(sessionOf(rig)).toMatchObject({ sim: "acc", carName: "Unknown", conditions: '{"ambientTemp":21,"trackTemp":33.5}' });
    expect((rig.sent(store("activity_start_session"))[0].session as RaceSession).sim).toBe("assetto_corsa_competizione");
    expect(rig.sent("session_db_record_lap")).toHaveLength(1);
    expect(rig.sent("session_db_save_competitors")).toEqual([]);
    expect(rig.events()).toEqual(["personal_best: Personal best: 1:41.500", "lap_completed: Lap 1 - 1:41.500 (PB!)"]);
    expect(lapCompleted).not.toHaveBeenCalled();
  });
});

describe("laps", () => {
  it("records each lap number once, whether the event or the poll reports it first, and laps of equal time each", async () => {
    const rig = await startedRig();
    const lapCompleted = vi.spyOn(rig.coaching, "onLapCompleted");
    await rig.poll();
    const sessionId = sessionOf(rig).id;
    await rig.lapEvent({ lapNumber: 1, lapTime: 92.5, sectors: [30.1, 31.2, 31.2] });
    await rig.poll(atLap(2, 92.5)); // the poll sees lap 1 after the event
    await rig.poll(atLap(3, 92.5)); // lap 2, as fast to the millisecond: the poll first
    await rig.lapEvent({ lapNumber: 2, lapTime: 92.5, sectors: [] });
    await rig.poll(atLap(7, 93.1)); // the counter jumped: the lap before the current one

    const laps = rig.sent("session_db_record_lap").map((args) => args.lap as Lap);
    expect(laps.map((lap) => [lap.sessionId, lap.lapNumber, lap.lapTime, lap.sectors])).toEqual([
      [sessionId, 1, 92.5, "[30.1,31.2,31.2]"],
      [sessionId, 2, 92.5, null],
      [sessionId, 6, 93.1, null],
    ]);
    const shared = rig.sent(store("activity_record_lap")).map((args) => args.lap as LapTime);
    expect(shared[0]).toEqual({
      id: laps[0].id,
      sessionId,
      lapNumber: 1,
      lapTime: 92.5,
      sector1: 30.1,
      sector2: 31.2,
      sector3: 31.2,
      isValid: true,
      position: null,
      classPosition: null,
      fuelAtStart: null,
      tireCompound: null,
      pitted: false,
      isOutLap: false,
      incidentCount: 0,
      flags: null,
      replayFrameStart: null,
      replayFrameEnd: null,
      completedAt: new Date(laps[0].recordedAt).toISOString(),
      metadata: '{"sectors":[30.1,31.2,31.2]}',
    });
    expect(shared.map((lap) => [lap.lapNumber, lap.metadata])).toEqual([
      [1, '{"sectors":[30.1,31.2,31.2]}'],
      [2, null],
      [6, null],
    ]);
    expect(rig.sent(store("activity_flush_lap_telemetry"))).toEqual([1, 2, 6].map((lap) => ({ sessionId, lap })));
    // The totals after every lap, the session still open.
    expect(
      rig.sent("session_db_update_session").map(({ session }) => {
        const { endedAt, totalLaps, bestLapTime, averageLapTime } = session as Session;
        return [endedAt, totalLaps, bestLapTime, averageLapTime];
      }),
    ).toEqual([
      [null, 1, 92.5, 92.5],
      [null, 2, 92.5, 92.5],
      [null, 3, 92.5, (92.5 + 92.5 + 93.1) / 3],
    ]);
    // The coaching engine hears of each lap once, from the poll.
    const fuelLapsRemaining = 42.26 / 2.75;
    expect(lapCompleted.mock.calls).toEqual([
      [92.5, 1, { position: 3, fuelLapsRemaining }],
      [92.5, 2, { position: 3, fuelLapsRemaining }],
      [93.1, 6, { position: 3, fuelLapsRemaining }],
    ]);
  });

  it.each<[string, number[], number[]]>([
    ["lap 0 counts", [0, 1, 2], [0, 1, 2]],
    ["a counter that starts over is counted from there", [1, 2, 3, 1, 2], [1, 2, 3, 1, 2]],
    ["the same number again is one lap", [1, 2, 2, 3], [1, 2, 3]],
    ["a restart's first lap reported twice is one lap", [3, 4, 1, 1, 2], [3, 4, 1, 2]],
  ])("the lap event: %s", async (_, announced, recorded) => {
    const rig = await startedRig();
    await rig.poll();
    for (const lapNumber of announced) await rig.lapEvent({ lapNumber, lapTime: 90 + lapNumber, sectors: [] });
    expect(rig.sent("session_db_record_lap").map((args) => (args.lap as Lap).lapNumber)).toEqual(recorded);
  });

  it("the poll follows a lap counter that starts over", async () => {
    const rig = await startedRig();
    await rig.poll();
    for (const lap of [2, 3, 4, 1, 2, 3]) await rig.poll(atLap(lap, 90 + lap));
    expect(rig.sent("session_db_record_lap").map((args) => (args.lap as Lap).lapNumber)).toEqual([1, 2, 3, 1, 2]);
  });

  it("writes one lap's records in order: the lap and the totals, the shared lap, its activities, its telemetry file", async () => {
    const rig = await startedRig();
    await rig.poll();
    rig.forget();
    await rig.lapEvent({ lapNumber: 1, lapTime: 95.25, sectors: [] });
    expect(names(rig)).toEqual([
      "session_db_record_lap",
      "session_db_update_session",
      store("activity_record_lap"),
      "session_db_save_activity_event",
      store("activity_upsert"),
      "session_db_save_activity_event",
      store("activity_upsert"),
      store("activity_flush_lap_telemetry"),
    ]);
  });

  it("adds no lap to a session whose end is being written, so no totals land after its end", async () => {
    const rig = await startedRig();
    await rig.poll();
    await rig.lapEvent({ lapNumber: 1, lapTime: 92.5, sectors: [] });
    rig.respond("session_db_update_session", { value: null, delayMs: 50 });
    rig.forget();
    const ending = rig.poll((live) => (live.sims = []));
    await settle();
    await rig.lapEvent({ lapNumber: 2, lapTime: 92.1, sectors: [] }); // the simulator's last word
    await vi.advanceTimersByTimeAsync(50);
    await ending;
    expect(rig.sent("session_db_record_lap")).toEqual([]);
    expect(rig.sent("session_db_update_session").map((args) => (args.session as Session).endedAt)).toEqual([rig.now]);
  });

  it("describes personal bests: the first lap without a gain, a faster one with it, an equal one as none", async () => {
    const rig = await startedRig();
    await rig.poll();
    for (const [lapNumber, lapTime] of [
      [3, 83.456],
      [4, 84],
      [5, 82.9],
      [6, 82.9],
    ])
      await rig.lapEvent({ lapNumber, lapTime, sectors: [] });
    expect(rig.events()).toEqual([
      "personal_best: Personal best: 1:23.456",
      "lap_completed: Lap 3 - 1:23.456 (PB!)",
      "lap_completed: Lap 4 - 1:24.000",
      "personal_best: Personal best: 1:22.900 (-0.556s)",
      "lap_completed: Lap 5 - 1:22.900 (PB!)",
      "lap_completed: Lap 6 - 1:22.900",
    ]);
    const activities = rig.sent(store("activity_upsert")).map((args) => args.activity as Record<string, unknown>);
    expect(activities[0]).toMatchObject({
      id: expect.stringMatching(/^act_[0-9a-z]+_100\.0$/),
      category: "lap",
      activityType: "personal_best",
      lap: 3,
      sessionTime: 100,
      importance: 1,
      involvesPlayer: true,
      source: "skimla",
    });
    expect(new Set(activities.map((activity) => activity.id)).size).toBe(activities.length);
  });
});

describe("what the collector detects", () => {
  it.each<[number, number, boolean]>([
    [101, 29, true],
    [100, 29, false],
    [150, 30, false],
    [150, 29.4, true],
  ])("from %d km/h to %d km/h is a spin: %s", async (before, after, spin) => {
    const rig = await startedRig();
    const onSpin = vi.spyOn(rig.coaching, "onSpin");
    await rig.poll((live) => (live.telemetry!.speedKph = before));
    await rig.poll((live) => (live.telemetry!.speedKph = after));
    expect(rig.events()).toEqual(
      spin ? [`spin: Possible spin detected (speed dropped from ${Math.round(before)} to ${Math.round(after)} km/h)`] : [],
    );
    expect(onSpin).toHaveBeenCalledTimes(spin ? 1 : 0);
  });

  it("records each rise of the incident count by its size, and follows a falling count silently", async () => {
    const rig = await startedRig();
    const onIncident = vi.spyOn(rig.coaching, "onIncident");
    await rig.poll();
    for (const total of [1, 3, 7, 5, 6]) await rig.poll((live) => (live.standings!.drivers[2].license.incidents = total));
    const events = rig.sent("session_db_save_activity_event").map((args) => args.event as { severity: string; description: string });
    expect(events.map((event) => [event.severity, event.description])).toEqual([
      ["info", "Incident: +1x (total: 1x)"],
      ["warning", "Incident: +2x (total: 3x)"],
      ["critical", "Incident: +4x (total: 7x)"],
      ["info", "Incident: +1x (total: 6x)"],
    ]);
    expect(onIncident.mock.calls.map(([increase, total, limit]) => [increase, total, limit])).toEqual([
      [1, 1, 0],
      [2, 3, 0],
      [4, 7, 0],
      [1, 6, 0],
    ]);
    expect(rig.sent(store("activity_upsert")).map((args) => (args.activity as { importance: number }).importance)).toEqual([1, 2, 3, 1]);
  });

  it("counts the pit box, not the pit road, and hears the gaps only on track", async () => {
    const rig = await startedRig();
    const invalidate = vi.spyOn(rig.trackMapper, "invalidateCurrentLap");
    const onGapChange = vi.spyOn(rig.coaching, "onGapChange");
    const pit = (onPitRoad: boolean, inPits: boolean) => (live: LiveState) => Object.assign(live.telemetry!, { onPitRoad, inPits });
    await rig.poll();
    await rig.poll(pit(true, false));
    await rig.poll(pit(true, true));
    const enteredAt = rig.now;
    await rig.poll(pit(true, false));
    await rig.poll(pit(false, false));
    expect(rig.events()).toEqual(["pit_entry: Entered pit lane", "pit_exit: Exited pit lane"]);
    expect(invalidate).toHaveBeenCalledTimes(1);
    expect(onGapChange.mock.calls).toEqual([
      [0.85, null, { lap: 1, trackPct: 0.4567, speed: 212.4, position: 3, flag: "green" }],
      [0.85, null, { lap: 1, trackPct: 0.4567, speed: 212.4, position: 3, flag: "green" }],
    ]);
    const pitEntry = rig.sent("session_db_save_activity_event")[0].event as { contextJson: string; lapNumber: number; trackPct: number };
    expect(JSON.parse(pitEntry.contextJson)).toEqual({
      sessionTime: 100,
      playerSpeed: 212.4,
      playerTrackPct: 0.4567,
      playerLap: 1,
      // Ben is 0.85 s ahead; every car shares one track position here.
      nearbyDrivers: [
        { name: "Ada Quinn", carIdx: 0, position: 1, gap: 0, trackPct: 0.5, speed: 200 },
        { name: "Ben Ortiz", carIdx: 1, position: 2, gap: 1.4, trackPct: 0.5, speed: 200 },
        { name: "Cara Novak", carIdx: 3, position: 4, gap: 4.2, trackPct: 0.5, speed: 200 },
      ],
      flag: "green",
      timestamp: enteredAt,
    });
  });

  it("records yellow and green flags, and tells the engine of every flag change", async () => {
    const rig = await startedRig();
    const onFlagChange = vi.spyOn(rig.coaching, "onFlagChange");
    await rig.poll();
    for (const flag of ["yellow", "fullCourseYellow", "Green", "Green", "checkered"]) await rig.poll((live) => (live.session!.flag = flag));
    expect(rig.events()).toEqual(["yellow_flag: Yellow flag", "green_flag: Green flag"]);
    expect(onFlagChange.mock.calls.map(([flag]) => flag)).toEqual(["yellow", "fullCourseYellow", "Green", "checkered"]);
  });

  it("hears a weather shift between two polls, never a slow drift", async () => {
    const rig = await startedRig();
    const onRainChange = vi.spyOn(rig.coaching, "onRainChange");
    await rig.poll();
    for (const [ambientTemp, trackTemp] of [
      [22, 34.5],
      [23, 35.5],
      [24, 36.5],
      [26, 36.5],
      [26, 39.5],
    ])
      await rig.poll((live) => Object.assign(live.session!.weather, { ambientTemp, trackTemp }));
    expect(onRainChange.mock.calls.map(([ambient, track]) => [ambient, track])).toEqual([
      [26, 36.5],
      [26, 39.5],
    ]);
  });

  it("records the player's overtakes and lost positions with the other driver", async () => {
    const rig = await startedRig();
    const onOvertake = vi.spyOn(rig.coaching, "onOvertake");
    const onPositionLost = vi.spyOn(rig.coaching, "onPositionLost");
    // The simulator lists the standings by position.
    const positions = (...byCar: number[]) => (live: LiveState) => {
      byCar.forEach((position, carIdx) => (live.standings!.standings.find((s) => s.carIdx === carIdx)!.position = position));
      live.standings!.standings.sort((a, b) => a.position - b.position);
    };
    await rig.poll(positions(1, 2, 3, 4));
    await rig.poll(positions(1, 3, 2, 4));
    await rig.poll(positions(1, 3, 0, 4)); // no position for a moment: remembered as P2
    await rig.poll(positions(1, 3, 4, 2));
    expect(rig.events()).toEqual([
      "overtake: Overtook P3 → P2 (passed Ben Ortiz)",
      "position_lost: Lost position P2 → P4 (passed by Cara Novak)",
    ]);
    expect(onOvertake.mock.calls).toEqual([["Ben Ortiz", 2]]);
    expect(onPositionLost.mock.calls).toEqual([["Cara Novak", 4]]);
  });

  it("saves the field at the session's start and then at most every 10 s, without spectators or the pace car", async () => {
    const live = liveState();
    const drivers = live.standings!.drivers;
    drivers.push({ ...drivers[0], carIdx: 4, id: "spectator", name: "Watching", isSpectator: true });
    drivers.push({ ...drivers[0], carIdx: 5, id: "pace", name: "Pace Car", car: { ...drivers[0].car, isPaceCar: true } });
    const rig = await startedRig(live);
    const start = rig.now + 500;
    await rig.poll();
    for (let i = 0; i < 20; i++) await rig.poll();
    await rig.poll(() => {}, 1);
    const saves = rig.sent("session_db_save_competitors").map((args) => args.competitors as Record<string, unknown>[]);
    expect(saves.map((rows) => rows[0].recordedAt)).toEqual([start, start + 10_001]);
    expect(saves[0].map((row) => row.driverName)).toEqual(["Ada Quinn", "Ben Ortiz", "You", "Cara Novak"]);
    expect(saves[0][2]).toEqual({
      id: expect.any(String),
      sessionId: sessionOf(rig).id,
      driverId: "1002",
      driverName: "You",
      carIdx: 2,
      carName: "Porsche 911 GT3 R",
      carClass: "GT3",
      carNumber: "3",
      teamName: null,
      country: null,
      isPlayer: true,
      finalPosition: 3,
      classPosition: 3,
      bestLapTime: null,
      lastLapTime: null,
      lapsCompleted: 7,
      incidents: 0,
      irating: 2500,
      safetyRating: 3.2,
      licenseLevel: "A",
      recordedAt: start,
    });
  });

  it.each<[string, { enabled: boolean; level: "low" | "medium" | "live" }, Partial<LiveState["telemetry"]>, boolean]>([
    ["on track with live coaching", { enabled: true, level: "medium" }, {}, true],
    ["on the pit road", { enabled: true, level: "live" }, { onPitRoad: true }, false],
    ["at a level without corner coaching", { enabled: true, level: "low" }, {}, false],
    ["with live coaching off", { enabled: false, level: "live" }, {}, false],
  ])("feeds the track mapper and the corner coach %s: %s", async (_, { enabled, level }, telemetry, fed) => {
    const settings = { ...defaultSettings(), coachingLevel: level, raceAssistant: { liveCoachingEnabled: enabled } };
    const rig = await startedRig(undefined, { settings });
    const feedSample = vi.spyOn(rig.trackMapper, "feedSample");
    const processSample = vi.spyOn(rig.liveCoach, "processSample");
    await rig.poll((live) => Object.assign(live.telemetry!, { lapInvalid: true }, telemetry));
    const sample = {
      trackPct: 0.4567,
      lapDist: 3150,
      speedKph: 212.4,
      brake: 0,
      throttle: 0.874,
      steering: -0.05,
      gear: 5,
      latG: 1.2,
      lonG: -0.3,
      sessionTime: 100,
      lapTime: 47.2,
      worldX: 0,
      worldY: 0,
    };
    expect(feedSample.mock.calls).toEqual(fed ? [[sample, 1, false]] : []);
    expect(processSample.mock.calls).toEqual(fed ? [[sample, 1, false]] : []);
  });
});

describe("race strategy", () => {
  const race = (lapsTotal: number) => (live: LiveState) => Object.assign(live.session!, { sessionType: "Race", lapsTotal });
  const lap = (lap: number, lapsCompleted: number) => (live: LiveState) => {
    live.telemetry!.lap = lap;
    live.session!.lapsCompleted = lapsCompleted;
  };

  it("fires halfway and final laps in the same poll of a 10-lap race, each once", async () => {
    const rig = await startedRig();
    const milestone = vi.spyOn(rig.coaching, "onRaceMilestone");
    await rig.poll(race(10));
    await rig.poll(lap(5, 4));
    expect(milestone).not.toHaveBeenCalled();
    await rig.poll(lap(6, 5));
    await rig.poll(lap(7, 6));
    expect(milestone.mock.calls).toEqual([
      ["halfway_point", 5, { lap: 6, lapsRemaining: 5 }],
      ["final_laps", 5, { lap: 6, lapsRemaining: 5 }],
    ]);
  });

  it("calls fuel critical and the pit window at every poll they hold", async () => {
    const rig = await startedRig();
    const critical = vi.spyOn(rig.coaching, "onFuelCritical");
    const pitWindow = vi.spyOn(rig.coaching, "onPitWindowOpen");
    await rig.poll(race(10));
    for (let i = 0; i < 2; i++) await rig.poll((live) => Object.assign(live.telemetry!, { lap: 6, fuelLiters: 5 }));
    const fuelLaps = 5 / 2.75;
    expect(critical.mock.calls).toEqual([[fuelLaps], [fuelLaps]]);
    expect(pitWindow.mock.calls).toEqual([
      [5, fuelLaps, { lap: 6, fuelLapsRemaining: fuelLaps, fuel: 5, fuelPerLap: 2.75 }],
      [5, fuelLaps, { lap: 6, fuelLapsRemaining: fuelLaps, fuel: 5, fuelPerLap: 2.75 }],
    ]);
  });

  it.each<[string, (live: LiveState) => void]>([
    ["outside a race", (live) => Object.assign(live.session!, { sessionType: "Practice", lapsTotal: 10 })],
    ["without fuel per lap", (live) => Object.assign(live.telemetry!, { fuelPerLap: null })],
    ["with no fuel used per lap", (live) => Object.assign(live.telemetry!, { fuelPerLap: 0 })],
  ])("says nothing of fuel or milestones %s", async (_, change) => {
    const rig = await startedRig();
    const hooks = (["onFuelCritical", "onPitWindowOpen", "onRaceMilestone"] as const).map((hook) => vi.spyOn(rig.coaching, hook));
    await rig.poll(race(10));
    await rig.poll((live) => {
      Object.assign(live.telemetry!, { lap: 9, fuelLiters: 1 });
      change(live);
    });
    for (const hook of hooks) expect(hook).not.toHaveBeenCalled();
  });
});

describe("the detector role", () => {
  const shared = ["activity_push_telemetry", "activity_record_lap", "activity_upsert", "activity_flush_lap_telemetry"].map(store);

  it("keeps the shared store to the flushes and the end of the owned session while the role is lost, and goes on when it returns", async () => {
    const rig = await startedRig();
    await rig.poll();
    const sessionId = sessionOf(rig).id;
    rig.fail(store("activity_is_detector"), "x"); // fails the check: the role is kept
    await rig.poll(() => {}, 5000);
    expect(rig.collector.isSharedStoreWriter).toBe(true);
    rig.heal(store("activity_is_detector"));

    rig.respond(store("activity_is_detector"), { value: false });
    rig.forget();
    await rig.poll(() => {}, 5000);
    expect(lines).toContain('INFO  [data] Shared store detector role changed {"isSharedStoreWriter":false}');
    await rig.poll(atLap(2, 90.5));
    await rig.poll((live) => (live.standings!.drivers[2].license.incidents = 2));
    await vi.advanceTimersByTimeAsync(10_000); // the flush timer, and the polls of the poll timer
    await settle();
    expect(rig.sent("session_db_record_lap")).toHaveLength(1);
    expect(rig.events()).toEqual([
      "personal_best: Personal best: 1:30.500",
      "lap_completed: Lap 1 - 1:30.500 (PB!)",
      "incident: Incident: +2x (total: 2x)",
    ]);
    expect(names(rig).filter((name) => name.startsWith("plugin:"))).toEqual([store("activity_flush_active_telemetry")]);

    rig.respond(store("activity_is_detector"), { value: true });
    rig.forget();
    await rig.poll(() => {}, 5000);
    expect(names(rig)).toEqual([store("activity_push_telemetry")]);

    // The end of the owned session reaches the shared store whatever the role.
    rig.respond(store("activity_is_detector"), { value: false });
    await rig.poll(() => {}, 5000);
    rig.forget();
    await rig.poll((live) => (live.session = null));
    expect(rig.writes()).toEqual([
      { name: "session_db_update_session", args: { session: expect.objectContaining({ id: sessionId, totalLaps: 1 }) } },
      { name: store("activity_end_telemetry"), args: { sessionId } },
      { name: store("activity_end_session"), args: { sessionId, endedAt: expect.any(String) } },
    ]);
    for (const command of shared) expect(rig.sent(command)).toEqual([]);
  });

  it("opens a session it did not own in the shared store in the poll that gains the role", async () => {
    const notDetector = { [store("activity_is_detector")]: [{ value: false }, { value: true }] };
    const rig = await startedRig(undefined, { commands: notDetector });
    expect(rig.collector.isSharedStoreWriter).toBe(false);
    await rig.poll();
    const session = sessionOf(rig);
    expect(names(rig)).toEqual(["session_db_create_session", "session_db_save_competitors"]);
    rig.forget();
    await rig.poll(() => {}, 5000);
    expect(names(rig)).toEqual([store("activity_start_session"), store("activity_init_telemetry"), store("activity_push_telemetry")]);
    expect((rig.sent(store("activity_start_session"))[0].session as RaceSession).startedAt).toBe(new Date(session.startedAt).toISOString());
    expect(lines).toContain(`INFO  [data] Shared session ownership acquired {"sessionId":"${session.id}"}`);
  });
});

describe("write failures", () => {
  it("a failed session row leaves the session open without the rest of its start; the next poll opens it in the shared store", async () => {
    const rig = await startedRig();
    rig.fail("session_db_create_session", "disk I/O error");
    await rig.poll();
    expect(lines).toContain("ERROR [data] Poll error | err: disk I/O error");
    expect(names(rig)).toEqual(["session_db_create_session"]);
    rig.heal("session_db_create_session");
    rig.forget();
    await rig.poll();
    expect(names(rig)).toEqual([
      store("activity_start_session"),
      store("activity_init_telemetry"),
      store("activity_push_telemetry"),
      "session_db_save_competitors",
    ]);
    expect(lines.some((line) => line.includes("Session started"))).toBe(false);
  });

  it("a failed end keeps the session open, and no new session opens before the end is written", async () => {
    const rig = await startedRig();
    await rig.poll();
    const first = sessionOf(rig);
    rig.fail("session_db_update_session", "database is locked");
    await rig.poll((live) => (live.session!.sessionType = "Race"));
    await rig.poll();
    expect(rig.sent("session_db_create_session")).toHaveLength(1);
    expect(rig.sent("session_db_update_session")).toHaveLength(2);
    rig.heal("session_db_update_session");
    await rig.poll();
    expect(rig.sent("session_db_update_session").map((args) => (args.session as Session).id)).toEqual([first.id, first.id, first.id]);
    expect(rig.sent("session_db_create_session").map((args) => (args.session as Session).sessionType)).toEqual(["Practice", "Race"]);
  });

  it("a failed lap row ends the poll; the next poll gives the engine its lap without a second row", async () => {
    const rig = await startedRig();
    const lapCompleted = vi.spyOn(rig.coaching, "onLapCompleted");
    await rig.poll();
    rig.fail("session_db_record_lap", "disk full");
    await rig.poll(atLap(2, 91.2));
    expect(lines).toContain("ERROR [data] Poll error | err: disk full");
    expect(lapCompleted).not.toHaveBeenCalled();
    rig.heal("session_db_record_lap");
    await rig.poll();
    expect(rig.sent("session_db_record_lap")).toHaveLength(1);
    expect(lapCompleted.mock.calls.map(([time, lapNumber]) => [time, lapNumber])).toEqual([[91.2, 1]]);
  });

  it("a lap whose row fails is not the best, so the next recorded lap is the personal best", async () => {
    const rig = await startedRig();
    await rig.poll();
    rig.fail("session_db_record_lap", "disk full");
    await rig.lapEvent({ lapNumber: 1, lapTime: 90, sectors: [] });
    rig.heal("session_db_record_lap");
    await rig.lapEvent({ lapNumber: 2, lapTime: 91, sectors: [] });
    expect(lines).toContain('ERROR [data] Failed to record lap | err: disk full {"lapNumber":1}');
    expect(rig.events()).toEqual(["personal_best: Personal best: 1:31.000", "lap_completed: Lap 2 - 1:31.000 (PB!)"]);
  });

  it("failed competitor rows are written at the next poll", async () => {
    const rig = await startedRig();
    rig.fail("session_db_save_competitors", "constraint failed");
    await rig.poll();
    rig.heal("session_db_save_competitors");
    await rig.poll();
    await rig.poll();
    expect(rig.sent("session_db_save_competitors")).toHaveLength(2);
    expect(rig.sent("session_db_create_session")).toHaveLength(1);
  });

  it.each<[string, string]>([
    ["session_db_save_activity_event", "ERROR [data] Failed to save activity | err: x"],
    ["session_db_update_session", 'ERROR [data] Failed to save session totals | err: x {"lapNumber":1}'],
    [store("activity_upsert"), "ERROR [data] Failed to save shared activity | err: x"],
    [store("activity_record_lap"), "ERROR [data] Failed to save shared lap record | err: x"],
    [store("activity_flush_lap_telemetry"), "ERROR [data] Failed to flush lap telemetry | err: x"],
    [store("activity_push_telemetry"), "ERROR [data] Failed to push telemetry | err: x"],
    [store("activity_start_session"), "ERROR [data] Failed to start shared session | err: x"],
  ])("a failed %s is logged and the rest goes on", async (command, line) => {
    const rig = await startedRig();
    rig.fail(command, "x");
    await rig.poll();
    await rig.poll((live) => {
      atLap(2, 90)(live);
      live.standings!.drivers[2].license.incidents = 1;
    });
    await settle();
    expect(lines).toContain(line);
    expect(lines.some((entry) => entry.includes("Poll error"))).toBe(false);
    expect(rig.sent("session_db_record_lap")).toHaveLength(1);
    expect(rig.sent("session_db_save_activity_event")).toHaveLength(3);
  });
});

describe("laps a store takes no writes for", () => {
  const lapsSent = (rig: CollectorRig, command: string) =>
    rig.sent(command).map((args) => (command === "session_db_record_lap" ? (args.lap as Lap).lapNumber : command === store("activity_record_lap") ? (args.lap as LapTime).lapNumber : args.lap));

  it.each<[string, string[], string]>([
    ["the session database's disk is full", ["session_db_record_lap"], "Database error: database or disk is full"],
    ["the activity store is read-only", [store("activity_record_lap"), store("activity_flush_lap_telemetry")], "Database error: attempt to write a readonly database"],
    ["the lap files' disk is full", [store("activity_flush_lap_telemetry")], "IO error: No space left on device (os error 28)"],
    ["both stores are busy past their timeout", ["session_db_record_lap", store("activity_record_lap")], "database is locked"],
  ])("%s: its lap writes are kept, the driver told, and made once each in order when it takes writes again", async (_, commands, error) => {
    const rig = await startedRig();
    await rig.poll();
    for (const lapNumber of [1, 2, 3]) await rig.lapEvent({ lapNumber, lapTime: 90 + lapNumber, sectors: [] });
    for (const command of commands) rig.fail(command, error);
    const failedSoFar = new Map(commands.map((command) => [command, 0]));
    for (const lapNumber of [4, 5, 6]) {
      await rig.lapEvent({ lapNumber, lapTime: 90 + lapNumber, sectors: [] });
      await rig.poll(() => {}, 6000); // the kept writes are tried again, the store still full
      await settle();
    }
    expect(useUnsavedLaps.getState().laps).toEqual([4, 5, 6]);
    for (const command of commands) failedSoFar.set(command, rig.sent(command).length);
    for (const command of commands) rig.heal(command);
    await rig.poll(() => {}, 6000);
    await settle();
    expect(useUnsavedLaps.getState().laps).toEqual([]);
    await rig.lapEvent({ lapNumber: 7, lapTime: 97, sectors: [] });

    for (const command of ["session_db_record_lap", store("activity_record_lap"), store("activity_flush_lap_telemetry")]) {
      const sent = lapsSent(rig, command);
      const failed = failedSoFar.get(command);
      // Every lap once after the failures: the kept ones first, in order.
      if (failed === undefined) expect(sent).toEqual([1, 2, 3, 4, 5, 6, 7]);
      else {
        expect(sent.slice(0, 3)).toEqual([1, 2, 3]);
        expect(sent.slice(3, failed).filter((lap) => lap !== 4)).toEqual([]); // only the oldest is tried while full
        expect(sent.slice(failed)).toEqual([4, 5, 6, 7]);
      }
    }
    expect(lines).toContainEqual(expect.stringContaining("WARN  [data] Keeping a lap write until the store takes writes again"));
    expect(lines.some((line) => line.includes("Poll error") || line.includes("Failed to record lap"))).toBe(false);
  });

  it("ends a session after its kept laps, and keeps the end too while the store takes no writes", async () => {
    const rig = await startedRig();
    await rig.poll();
    const full = "Database error: database or disk is full";
    rig.fail(store("activity_record_lap"), full);
    await rig.lapEvent({ lapNumber: 1, lapTime: 91, sectors: [] });
    rig.fail(store("activity_end_session"), full);
    rig.forget();
    await rig.poll((live) => (live.sims = []));
    // Only the oldest kept write is tried; the end waits behind it.
    expect(names(rig).filter((name) => name !== store("activity_record_lap"))).toEqual(["session_db_update_session"]);
    rig.heal(store("activity_record_lap"));
    rig.heal(store("activity_end_session"));
    rig.forget();
    await rig.poll(() => {}, 6000);
    await settle();
    expect(names(rig)).toEqual([store("activity_record_lap"), store("activity_flush_lap_telemetry"), store("activity_end_telemetry"), store("activity_end_session")]);
    expect(rig.sent(store("activity_end_session"))[0].endedAt).toBe(new Date(rig.now - 6000).toISOString());
  });
});

describe("a restart while the simulator drives on", () => {
  // The session an earlier run recorded of this race, started a minute ago;
  // the simulator's session is 100 s old.
  const earlierRun = (rig: CollectorRig, change: Partial<Session> = {}): Session => ({
    id: "0c7f3a2e-5d4b-4c1a-9f00-1234567890ab",
    sim: "iracing",
    trackName: "Spa-Francorchamps",
    carName: "Porsche 911 GT3 R",
    sessionType: "Practice",
    startedAt: rig.now - 60_000,
    endedAt: rig.now - 5_000,
    totalLaps: 10,
    bestLapTime: 90,
    averageLapTime: 90,
    conditions: '{"ambientTemp":21,"trackTemp":33.5,"subsessionId":70123456}',
    ...change,
  });
  const recordedLaps = (laps: number[]) => ({ value: { columns: ["lap_number"], rows: laps.map((lap) => [lap]), rowCount: laps.length, truncated: false } });

  it.each<[string, (rig: CollectorRig) => Session, number[], number[]]>([
    ["the lap the simulator shows as its last was recorded before: it is not recorded again", (rig) => earlierRun(rig), [10, 9, 8], [11]],
    ["a lap that ended while the program was closed is recorded", (rig) => earlierRun(rig), [9, 8], [10, 11]],
    ["another race of the same track and type is another simulator session", (rig) => earlierRun(rig, { conditions: '{"subsessionId":1}' }), [10], [10, 11]],
    ["a session recorded before the simulator's session began is another one", (rig) => earlierRun(rig, { startedAt: rig.now - 200_000 }), [10], [10, 11]],
  ])("%s", async (_, earlier, laps, recorded) => {
    const rig = await startedRig();
    rig.respond("session_db_get_sessions_by_track", { value: [earlier(rig)] });
    rig.respond("session_db_query", recordedLaps(laps));
    await rig.poll(atLap(11, 90.5)); // the first poll of the new run, lap 10 done
    await rig.poll(atLap(12, 90.7));
    expect(rig.sent("session_db_record_lap").map((args) => (args.lap as Lap).lapNumber)).toEqual(recorded);
    expect(rig.sent(store("activity_record_lap")).map((args) => (args.lap as LapTime).lapNumber)).toEqual(recorded);
    expect(rig.sent("session_db_query")).toEqual([
      { sql: "SELECT lap_number FROM laps WHERE session_id IN ('0c7f3a2e-5d4b-4c1a-9f00-1234567890ab') ORDER BY lap_number DESC LIMIT 100", limit: 100 },
    ].slice(0, rig.sent("session_db_query").length));
  });
});

describe("timers and stop", () => {
  it("polls one period after the start and skips ticks while a poll runs", async () => {
    const rig = new CollectorRig(window);
    rigs.push(rig);
    rig.simsDelayMs = 1200;
    rig.answer();
    await rig.collector.start();
    const polls = () => rig.sent(simBridge("get_available_sims")).length;
    await vi.advanceTimersByTimeAsync(499);
    expect(polls()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1000); // two ticks while the first poll waits
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(200);
    await settle();
    expect(rig.sent("session_db_create_session")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(300);
    expect(polls()).toBe(2);
  });

  it("stop ends the open session, the poll and the lap event", async () => {
    const rig = await startedRig();
    await rig.poll();
    rig.forget();
    await rig.collector.stop();
    expect(names(rig)).toEqual(["session_db_update_session", store("activity_end_telemetry"), store("activity_end_session")]);
    expect(rig.bridge.listenerCount("sim-bridge://lap-completed")).toBe(0);
    expect(lines.at(-1)).toBe("INFO  [data] Stopped");
    rig.forget();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(rig.bridge.calls).toEqual([]);
  });
});
