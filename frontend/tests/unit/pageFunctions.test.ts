// Pure functions of the page: lap times, the coaching marker, activity ids and packed samples.
import { afterEach, describe, expect, it, vi } from "vitest";
import { coachingMarker, hasCoachingMarker, parseCoachingMarker } from "../../src/coaching/coachingMarker";
import { formatLapTime } from "../../src/lib/formatLapTime";
import { toolFailure } from "../../src/assistant/toolOutcome";
import {
  buildActivityRecord,
  generateActivityId,
  packTelemetrySample,
  type TelemetryReading,
} from "../../src/live/activityRecords";

afterEach(() => vi.restoreAllMocks());

describe("formatLapTime", () => {
  it.each([
    [65.4321, "1:05.432"],
    [125.5, "2:05.500"],
    [83.456, "1:23.456"],
    [0, "0:00.000"],
    [9.5, "0:09.500"],
    [59.9996, "1:00.000"],
    [119.9999, "2:00.000"],
    [59.9994, "0:59.999"],
  ])("%s s reads %s", (seconds, text) => {
    expect(formatLapTime(seconds)).toBe(text);
  });
});

describe("coaching marker", () => {
  it.each([
    ["[COACHING EVENT:type=Spin] Car rotated at turn 4", true, "spin"],
    [`${coachingMarker("pit_window_open")} Box this lap?`, true, "pit_window_open"],
    ["[coaching event:type=final_laps]", true, "final_laps"],
    ["[COACHING EVENT:type=made_up] text", true, undefined],
    ["[COACHING EVENT] text", true, undefined],
    ["[COACHING EVENT:type=] text", false, undefined],
    ["How fast was my last lap?", false, undefined],
    ["[COACHING EVENT:type=bogus] then [COACHING EVENT:type=spin]", true, undefined],
  ])("%j: marker %s, type %s", (text, marked, type) => {
    expect(hasCoachingMarker(text)).toBe(marked);
    expect(parseCoachingMarker(text)).toBe(type);
  });

  it("builds the marker from the type", () => {
    expect(coachingMarker("spin")).toBe("[COACHING EVENT:type=spin]");
  });
});

describe("activity ids", () => {
  it.each([
    [12.34, 3, "act_phidyh_12.3"],
    [12.3, 3, "act_phidyh_12.3"],
    [12.35, 3, "act_phiep6_12.4"],
  ])("session time %s on lap %s gives %s", (time, lap, id) => {
    expect(generateActivityId("abc", "lap", "lap_completed", time, lap)).toBe(id);
  });

  it("writes the rounded time in its shortest form into the key and with one decimal into the id", () => {
    expect(generateActivityId("s", "pit", "pit_entry", 0, 0)).toMatch(/^act_[0-9a-z]+_0\.0$/);
    // The key of time 0 is "s:pit:pit_entry:0:0"; of time 12, "…:12:…" (no decimal point).
    expect(generateActivityId("s", "pit", "pit_entry", 0.04, 0)).toBe(generateActivityId("s", "pit", "pit_entry", 0, 0));
    expect(generateActivityId("s", "pit", "pit_entry", 12, 1)).toMatch(/_12\.0$/);
  });

  it("takes the absolute value of the hash, also of its lowest value", () => {
    // A session id whose key hashes to -2^31: the hash is a polynomial in 31
    // modulo 2^32, so the id's code units are the base-31 digits of the value
    // the rest of the key needs (offset by 64 to stay printable).
    const modulus = 2n ** 32n;
    const rest = ":x:y:1:1";
    const power = (n: number) => 31n ** BigInt(n);
    let restHash = 0n;
    for (const c of rest) restHash = (restHash * 31n + BigInt(c.charCodeAt(0))) % modulus;
    const digits = 7;
    let inverse = 1n; // of 31^8 modulo 2^32, by Euler: x^(2^31 - 1)
    for (let e = 2n ** 31n - 1n, b = power(rest.length) % modulus; e > 0n; e >>= 1n, b = (b * b) % modulus)
      if (e & 1n) inverse = (inverse * b) % modulus;
    let offset = 0n;
    for (let i = 0; i < digits; i++) offset += 64n * power(i);
    let wanted = ((((2n ** 31n - restHash) % modulus + modulus) * inverse - offset) % modulus + modulus) % modulus;
    let sessionId = "";
    for (let i = 0; i < digits; i++, wanted /= 31n) sessionId = String.fromCharCode(64 + Number(wanted % 31n)) + sessionId;
    expect(generateActivityId(sessionId, "x", "y", 1, 1)).toBe(`act_${(2 ** 31).toString(36)}_1.0`);
  });

  it("gives a fallback id without session time or lap", () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000000);
    vi.spyOn(Math, "random").mockReturnValue(0.123456789);
    const record = buildActivityRecord({ sessionId: "s", category: "lap", activityType: "lap_completed", description: "d", sessionTime: 10 });
    expect(record.id).toBe(`act_1700000000000_${(0.123456789).toString(36).slice(2, 9)}`);
    expect(buildActivityRecord({ sessionId: "s", category: "lap", activityType: "x", description: "d", lap: null, sessionTime: 1 }).id).toMatch(
      /^act_1700000000000_/,
    );
  });

  it("fills the record's defaults", () => {
    vi.spyOn(Date, "now").mockReturnValue(5000);
    expect(buildActivityRecord({ sessionId: "s", category: "flag", activityType: "yellow_flag", description: "Yellow flag", sessionTime: 1, lap: 2 })).toEqual({
      id: generateActivityId("s", "flag", "yellow_flag", 1, 2),
      sessionId: "s",
      category: "flag",
      activityType: "yellow_flag",
      timestamp: 5000,
      sessionTime: 1,
      lap: 2,
      trackPosition: null,
      replayFrame: null,
      description: "Yellow flag",
      importance: 1,
      involvesPlayer: false,
      source: "skimla",
      data: "{}",
    });
    const given = buildActivityRecord({
      sessionId: "s",
      category: "incident",
      activityType: "spin",
      description: "d",
      sessionTime: 3,
      lap: 1,
      timestamp: 7,
      trackPosition: 0.25,
      importance: 0,
      involvesPlayer: true,
      data: { speed: 120 },
    });
    expect(given).toMatchObject({ timestamp: 7, trackPosition: 0.25, importance: 0, involvesPlayer: true, data: '{"speed":120}' });
  });
});

describe("packTelemetrySample", () => {
  const reading: TelemetryReading = {
    sessionTime: 100.5,
    trackPct: 0.5,
    lap: 3,
    throttle: 0.5,
    brake: 0,
    clutch: 0,
    steering: 0.5,
    gear: 4,
    speedKph: 180.6,
    rpm: 7200.4,
    fuelLiters: 45.67,
  };

  it("packs a reading into the stored units", () => {
    expect(packTelemetrySample(reading)).toEqual({
      sessionTime: 100.5,
      trackPct: 0.5,
      lap: 3,
      replayFrame: 0,
      throttle: 128,
      brake: 0,
      clutch: 0,
      steering: 64,
      gear: 4,
      speedKmh: 181,
      rpm: 7200,
      fuelDl: 457,
      worldX: 0,
      worldY: 0,
      latG: 0,
      lonG: 0,
      tireTempAvg: 30,
      flags: 1,
    });
  });

  it.each<[string, Partial<TelemetryReading>, Partial<ReturnType<typeof packTelemetrySample>>]>([
    ["throttle above 1", { throttle: 1.2 }, { throttle: 255 }],
    ["throttle below 0", { throttle: -0.1 }, { throttle: 0 }],
    ["full left lock", { steering: -1 }, { steering: -127 }],
    ["steering beyond the lock", { steering: 1.5 }, { steering: 127 }],
    ["tyre temperature", { tireTempAvg: 92.4 }, { tireTempAvg: 42 }],
    ["cold tyres", { tireTempAvg: 20 }, { tireTempAvg: 0 }],
    ["accelerations in tenths of g", { latG: 1.26, lonG: -2.04 }, { latG: 13, lonG: -20 }],
    ["a crash spike held within the stored width", { latG: 13, lonG: -40 }, { latG: 127, lonG: -127 }],
    ["a lap counter below zero", { lap: -1 }, { lap: 0 }],
    ["world position and replay frame", { worldX: -12.5, worldY: 3, replayFrame: 900 }, { worldX: -12.5, worldY: 3, replayFrame: 900 }],
    ["onTrack false clears bit 0", { onTrack: false }, { flags: 0 }],
    ["in the pits", { inPits: true, pitLimiter: true }, { flags: 1 | 2 | 64 }],
    [
      "every flag",
      { onTrack: true, inPits: true, yellowFlag: true, absActive: true, tcActive: true, drsActive: true, pitLimiter: true, lapInvalid: true },
      { flags: 255 },
    ],
  ])("%s", (_, change, packed) => {
    expect(packTelemetrySample({ ...reading, ...change })).toMatchObject(packed);
  });
});

describe("toolFailure", () => {
  it.each([
    [new Error("disk full"), "Failed to read telemetry: disk full"],
    ["Activity not found: x", "Failed to read telemetry: Activity not found: x"],
    [42, "Failed to read telemetry: 42"],
  ])("%s", (error, text) => {
    expect(toolFailure(error, "Failed to read telemetry")).toEqual({ success: false, error: text });
  });
});
