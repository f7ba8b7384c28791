// @vitest-environment jsdom
// The saved telemetry tools against the scripted activity-store commands:
// the lap list, thinning of long laps, the 100-point lap comparison, the
// track section, and the store's failures under each tool's prefix.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ToolArguments } from "../../src/assistant/assistantTool";
import { nearestSample, thinLap } from "../../src/assistant/tools/history/lapSamples";
import type { TelemetrySample } from "../../src/live/activityRecords";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { toolNamed } from "../support/tools";

afterEach(() => vi.restoreAllMocks());

const ok = (value: unknown): FakeAnswer => ({ value });
const store = (command: string) => `plugin:activity-store|${command}`;

async function call(name: string, args: ToolArguments, commands: Record<string, FakeAnswer | FakeAnswer[]>) {
  const bridge = installFakeBridge(window, {
    commands: Object.fromEntries(Object.entries(commands).map(([command, answer]) => [store(command), answer])),
  });
  vi.resetModules();
  const { historyTools } = await import("../../src/assistant/tools/historyTools");
  const outcome = await toolNamed(historyTools, name).execute(args);
  return { outcome, sent: (command: string) => bridge.calls.filter((c) => c.name === store(command)).map((c) => c.args) };
}

function sample(trackPct: number, changes: Partial<TelemetrySample> = {}): TelemetrySample {
  return {
    sessionTime: 100 + trackPct * 90, trackPct, lap: 3, replayFrame: 0, throttle: 255, brake: 0, clutch: 0, steering: -12, gear: 4,
    speedKmh: 180, rpm: 7000, fuelDl: 420, worldX: 0, worldY: 0, latG: 8, lonG: -3, tireTempAvg: 30, flags: 1, ...changes,
  };
}

// n samples evenly over the lap, each with its index as its speed.
const lapOf = (n: number) => Array.from({ length: n }, (_, i) => sample(i / n, { speedKmh: i }));

const missingFile = 'Activity not found: Telemetry file not found: "/data/Orbel/telemetry/s1/lap_4.tlm"';

describe("get_saved_laps", () => {
  const file = { lap: 3, sampleCount: 5412, fileSize: 48211, startTime: 120.5, endTime: 212.9, path: "/x" };

  it("lists the newest session's lap files when no session is named", async () => {
    const { outcome, sent } = await call("get_saved_laps", {}, {
      activity_list_sessions: ok([{ id: "s-new", sim: "i_racing", trackName: "Spa", sessionType: "Race", startedAt: "2024-06-01T18:00:00.000Z", source: "kerbwise" }]),
      activity_get_session_telemetry_files: ok([file]),
    });
    expect(sent("activity_list_sessions")).toEqual([{ limit: 1 }]);
    expect(sent("activity_get_session_telemetry_files")).toEqual([{ sessionId: "s-new" }]);
    expect(outcome.data).toEqual({ sessionId: "s-new", lapCount: 1, laps: [{ lap: 3, samples: 5412, sizeBytes: 48211, startTime: 120.5, endTime: 212.9 }] });
  });

  it.each<[string, ToolArguments, Record<string, FakeAnswer>, unknown]>([
    ["an empty store", {}, { activity_list_sessions: ok([]) }, { success: true, data: { available: false, message: "No sessions found." } }],
    ["a session without files", { sessionId: "s1" }, { activity_get_session_telemetry_files: ok([]) }, { success: true, data: { sessionId: "s1", laps: [], message: "No telemetry files saved for this session." } }],
    ["a store that did not open", {}, { activity_list_sessions: { error: "Activity store not initialized" } }, { success: false, error: "Failed to list saved laps: Activity store not initialized" }],
  ])("%s", async (_, args, commands, expected) => {
    expect((await call("get_saved_laps", args, commands)).outcome).toEqual(expected);
  });
});

describe("read_lap_telemetry", () => {
  it.each([
    [300, 300, 1],
    [301, 151, 2],
    [900, 300, 3],
    [901, 226, 4],
  ])("a lap of %i samples returns %i (every %i. sample from the first)", async (n, returned, step) => {
    const { outcome } = await call("read_lap_telemetry", { sessionId: "s1", lap: 3 }, { activity_read_lap_telemetry: ok(lapOf(n)) });
    const data = outcome.data as { totalSamples: number; returnedSamples: number; samples: { speedKmh: number }[] };
    expect(data.totalSamples).toBe(n);
    expect(data.returnedSamples).toBe(returned);
    expect(data.samples.map((s) => s.speedKmh)).toEqual(Array.from({ length: returned }, (_, i) => i * step));
  });

  it("passes the stored units on, the track position to thousandths", async () => {
    const { outcome, sent } = await call("read_lap_telemetry", { sessionId: "s1", lap: 3 }, { activity_read_lap_telemetry: ok([sample(0.12345, { sessionTime: 101.25 })]) });
    expect(sent("activity_read_lap_telemetry")).toEqual([{ sessionId: "s1", lap: 3 }]);
    expect(outcome.data).toEqual({
      sessionId: "s1",
      lap: 3,
      totalSamples: 1,
      returnedSamples: 1,
      samples: [{ trackPct: 0.123, speedKmh: 180, throttle: 255, brake: 0, gear: 4, steering: -12, latG: 8, lonG: -3, sessionTime: 101.25 }],
    });
  });

  it("an empty lap is no telemetry; a lap without a file fails with the store's text", async () => {
    expect((await call("read_lap_telemetry", { sessionId: "s1", lap: 5 }, { activity_read_lap_telemetry: ok([]) })).outcome).toEqual({
      success: true,
      data: { sessionId: "s1", lap: 5, available: false, message: "No telemetry for lap 5." },
    });
    expect((await call("read_lap_telemetry", { sessionId: "s1", lap: 4 }, { activity_read_lap_telemetry: { error: missingFile } })).outcome).toEqual({
      success: false,
      error: `Failed to read lap telemetry: ${missingFile}`,
    });
  });
});

describe("compare_laps", () => {
  it("compares 100 evenly spaced positions, even with one lap's samples only between 0.2 and 0.4", async () => {
    const short = Array.from({ length: 21 }, (_, i) => sample(0.2 + i / 100, { speedKmh: 100 + i, brake: i, throttle: 200 }));
    const { outcome, sent } = await call("compare_laps", { sessionId: "s1", lapA: 3, lapB: 4 }, { activity_read_lap_telemetry: [ok(lapOf(1000)), ok(short)] });
    expect(sent("activity_read_lap_telemetry")).toEqual([{ sessionId: "s1", lap: 3 }, { sessionId: "s1", lap: 4 }]);
    const data = outcome.data as { pointCount: number; comparison: Record<string, number>[] };
    expect(data.pointCount).toBe(100);
    expect(data.comparison.map((p) => p.trackPct)).toEqual(Array.from({ length: 100 }, (_, i) => i / 100));
    expect(data.comparison[0]).toEqual({ trackPct: 0, speedA: 0, speedB: 100, speedDiff: 100, brakeA: 0, brakeB: 0, throttleA: 255, throttleB: 200 });
    expect(data.comparison[30]).toMatchObject({ speedA: 300, speedB: 110, speedDiff: -190, brakeB: 10 });
    // Past the stretch: that lap's last sample.
    expect(data.comparison[99]).toMatchObject({ speedA: 990, speedB: 120 });
  });

  it.each<[string, FakeAnswer[], unknown]>([
    [
      "a lap stored but empty",
      [ok(lapOf(10)), ok([])],
      { success: true, data: { available: false, message: "Missing telemetry: lap 3 has 10 samples, lap 4 has 0 samples." } },
    ],
    ["a lap without a file", [ok(lapOf(10)), { error: missingFile }], { success: false, error: `Failed to compare laps: ${missingFile}` }],
  ])("%s", async (_, answers, expected) => {
    expect((await call("compare_laps", { sessionId: "s1", lapA: 3, lapB: 4 }, { activity_read_lap_telemetry: answers })).outcome).toEqual(expected);
  });

  it("takes the first of equally near samples, and nothing from an empty lap", () => {
    const lap = [sample(0.25, { speedKmh: 1 }), sample(0.75, { speedKmh: 2 }), sample(0.75, { speedKmh: 3 })];
    expect(nearestSample(lap, 0.5)?.speedKmh).toBe(1);
    expect(nearestSample(lap, 0.7)?.speedKmh).toBe(2);
    expect(nearestSample([], 0.5)).toBeUndefined();
    expect(thinLap([])).toEqual([]);
  });
});

describe("get_telemetry_at_section", () => {
  it("answers every sample of the stretch without thinning, and no samples as a message", async () => {
    const stretch = lapOf(1000).slice(400, 800);
    const { outcome, sent } = await call("get_telemetry_at_section", { sessionId: "s1", lap: 3, startPct: 0.4, endPct: 0.8 }, {
      activity_read_telemetry_at_position: ok(stretch),
    });
    expect(sent("activity_read_telemetry_at_position")).toEqual([{ sessionId: "s1", lap: 3, startPct: 0.4, endPct: 0.8 }]);
    const data = outcome.data as { section: unknown; sampleCount: number; samples: Record<string, unknown>[] };
    expect(data.section).toEqual({ startPct: 0.4, endPct: 0.8 });
    expect(data.sampleCount).toBe(400);
    expect(data.samples).toHaveLength(400);
    expect(data.samples[0]).toEqual({ trackPct: 0.4, speedKmh: 400, throttle: 255, brake: 0, gear: 4, steering: -12, latG: 8, lonG: -3 });

    const wrapped = await call("get_telemetry_at_section", { sessionId: "s1", lap: 3, startPct: 0.95, endPct: 0.05 }, { activity_read_telemetry_at_position: ok([]) });
    expect(wrapped.outcome).toEqual({ success: true, data: { available: false, message: "No samples in that section." } });
    const failed = await call("get_telemetry_at_section", { sessionId: "s1", lap: 4, startPct: 0, endPct: 1 }, { activity_read_telemetry_at_position: { error: missingFile } });
    expect(failed.outcome).toEqual({ success: false, error: `Failed to get section telemetry: ${missingFile}` });
  });
});
