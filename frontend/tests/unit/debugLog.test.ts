// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDebugLog, debugSwitchKey, debugSwitchOn } from "../../src/lib/debugLog";
import { clearStorage } from "../support/storage";

afterEach(() => {
  vi.restoreAllMocks();
  clearStorage();
});

function consoleLines() {
  const lines: string[] = [];
  for (const level of ["log", "warn"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => {
      const [line, data] = values;
      lines.push(`${level} ${String(line).replace(/^\[\d\d:\d\d:\d\d\.\d{3}\] /, "")}${data === undefined ? "" : " " + JSON.stringify(data)}`);
    });
  return lines;
}

// A stop-watch the test moves by hand.
function manualClock() {
  let now = 0;
  return { now: () => now, advance: (ms: number) => (now += ms) };
}

describe("pipeline debug log", () => {
  it.each([
    ["true", true],
    ["TRUE", false],
    ["1", false],
    ["", false],
    [null, false],
  ])("switch %j is %s", (stored, on) => {
    expect(debugSwitchOn(stored)).toBe(on);
  });

  it("while off, records nothing and writes only warnings", () => {
    const lines = consoleLines();
    const log = createDebugLog(false);
    log.debugLog("VOICE", "hidden");
    log.pipelineStep("RECORDING_START");
    expect(log.startTimer("transcription")).toBe("");
    expect(log.endTimer("")).toBe(0);
    expect(log.endTimer("timer-1")).toBe(0);
    log.printTimingSummary();
    log.debugWarn("TTS", "always");
    expect(lines).toEqual(["warn [TTS] ⚠️ always"]);
    expect(log.getTimingReport()).toEqual([]);
  });

  it("writes time-stamped lines in UTC with the data as a second value", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    createDebugLog(true).debugLog("VOICE", "hello", { a: 1 });
    expect(log).toHaveBeenCalledWith(expect.stringMatching(/^\[\d\d:\d\d:\d\d\.\d{3}\] \[VOICE\] hello$/), { a: 1 });
  });

  it("numbers pipeline steps until reset", () => {
    const lines = consoleLines();
    const log = createDebugLog(true);
    log.pipelineStep("RECORDING_START", { provider: "cloud" });
    log.pipelineStep("RECORDING_STOP");
    log.resetPipeline();
    log.pipelineStep("RECORDING_START");
    expect(lines).toEqual([
      'log [PIPELINE] [1] RECORDING_START {"provider":"cloud"}',
      "log [PIPELINE] [2] RECORDING_STOP",
      "log [PIPELINE] [1] RECORDING_START",
    ]);
  });

  it("times with a sign by duration, and warns when a timer ends twice", () => {
    const clock = manualClock();
    const lines = consoleLines();
    const log = createDebugLog(true, clock.now);
    const durations = [200, 500, 500.04, 1000, 1000.5];
    for (const duration of durations) {
      const id = log.startTimer("tts_total", { n: duration });
      clock.advance(duration);
      expect(log.endTimer(id)).toBeCloseTo(duration);
    }
    expect(log.endTimer("timer-1")).toBe(0);
    expect(lines.filter((line) => line.includes("END") || line.includes("not found"))).toEqual([
      'log [PERF] ✅ END: tts_total (200.0ms) {"n":200}',
      'log [PERF] ✅ END: tts_total (500.0ms) {"n":500}',
      'log [PERF] ⚠️ END: tts_total (500.0ms) {"n":500.04}',
      'log [PERF] ⚠️ END: tts_total (1000.0ms) {"n":1000}',
      'log [PERF] 🐌 END: tts_total (1000.5ms) {"n":1000.5}',
      "warn [PERF] ⚠️ Timer not found: timer-1",
    ]);
    expect(lines[0]).toBe('log [PERF] ⏱️ START: tts_total {"n":200}');
  });

  it("keeps the last 100 timings; ids count on after clearing", () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const clock = manualClock();
    const log = createDebugLog(true, clock.now);
    for (let i = 1; i <= 101; i++) {
      const id = log.startTimer(`t${i}`);
      clock.advance(i);
      log.endTimer(id);
    }
    const report = log.getTimingReport();
    expect(report).toHaveLength(100);
    expect(report[0].name).toBe("t2");
    expect(report[99].name).toBe("t101");
    log.clearTimingHistory();
    expect(log.getTimingReport()).toEqual([]);
    expect(log.startTimer("again")).toBe("timer-102");
  });

  it("averages by name and summarises in first-entry order", () => {
    const clock = manualClock();
    const lines: string[] = [];
    vi.spyOn(console, "log").mockImplementation((...values: unknown[]) => lines.push(String(values[0])));
    vi.spyOn(console, "group").mockImplementation((...values: unknown[]) => lines.push(`group ${values[0]}`));
    vi.spyOn(console, "groupEnd").mockImplementation(() => lines.push("groupEnd"));
    const log = createDebugLog(true, clock.now);
    for (const [name, ms] of [["b", 10], ["a", 1], ["b", 30]] as const) {
      const id = log.startTimer(name);
      clock.advance(ms);
      log.endTimer(id);
    }
    expect(log.getAverageTiming("b")).toBe(20);
    expect(log.getAverageTiming("never")).toBeNull();
    lines.length = 0;
    log.printTimingSummary();
    expect(lines).toEqual([
      "group 📊 Performance Summary",
      "b: avg=20.0ms, min=10.0ms, max=30.0ms, count=2",
      "a: avg=1.0ms, min=1.0ms, max=1.0ms, count=1",
      "groupEnd",
    ]);
    const exported = JSON.parse(log.exportTimingsToJson());
    expect(exported.timings.map((t: { name: string }) => t.name)).toEqual(["b", "a", "b"]);
    expect(log.exportTimingsToJson()).toContain('\n  "timings": [');
  });

  it.each([
    ["true", true],
    ["yes", false],
  ])("the page's log with %j stored is switched at load", async (stored, on) => {
    const lines = consoleLines();
    localStorage.setItem(debugSwitchKey, stored);
    vi.resetModules();
    const page = await import("../../src/lib/debugLog");
    expect(page.debug.enabled).toBe(on);
    expect(window.__DEBUG_NORVELLA !== undefined).toBe(on);
    expect(lines.includes("log 🔧 Kerbwise Debug Mode enabled. Access via window.__DEBUG_NORVELLA")).toBe(on);
    if (on) {
      window.__DEBUG_NORVELLA!.disableDebug();
      expect(localStorage.getItem(debugSwitchKey)).toBeNull();
    }
    delete window.__DEBUG_NORVELLA;
  });
});
