// @vitest-environment jsdom
// The simulator detection hook over the scripted shell commands: callbacks
// for simulators that started and stopped between two detections, the
// changed list, a disabled hook, and failures.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SimInfo } from "../../src/live/simProcesses";
import { type SimDetectionOptions, useSimDetection } from "../../src/live/useSimDetection";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { logLines } from "../support/logLines";
import { acting, renderHook } from "../support/renderHook";

const sim = (id: string, process_name: string, is_running = true): SimInfo => ({ id, name: id, process_name, is_running, window_title: null });
const iracing = sim("iracing_sim", "iRacingSim64DX11.exe");
const acc = sim("acc", "AC2-Win64-Shipping.exe");
const known = [sim("iracing_sim", "iRacingSim64DX11.exe", false), sim("acc", "AC2-Win64-Shipping.exe", false)];

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The hook over a machine whose running simulators the test sets; every
// detection sees them as they are at that moment.
async function detecting(running: SimInfo[], options: SimDetectionOptions = {}, knownAnswer: FakeAnswer = { value: known }) {
  const events: string[] = [];
  const script = { commands: { list_known_sims: knownAnswer, detect_running_sims: { value: running } as FakeAnswer } };
  const bridge = installFakeBridge(window, script);
  const hook = await renderHook(() =>
    useSimDetection({
      pollInterval: 5000,
      onSimStart: (s) => events.push(`start ${s.id}`),
      onSimStop: (s) => events.push(`stop ${s.id} ${s.is_running}`),
      onChange: (list) => events.push(`change ${list.map((s) => s.id).join(",")}`),
      ...options,
    }),
  );
  return {
    hook,
    events,
    bridge,
    // What runs from now on; the next detection is at most one period away.
    run: (answer: SimInfo[] | { error: string }) => (script.commands.detect_running_sims = Array.isArray(answer) ? { value: answer } : answer),
    next: () => acting(() => vi.advanceTimersByTimeAsync(5000)),
  };
}

describe("simulator detection", () => {
  it("calls back for started and stopped simulators and for a changed list", async () => {
    const { hook, events, run, next } = await detecting([]);
    expect([hook.current.isLoading, hook.current.isAnySimRunning, hook.current.knownSims]).toEqual([false, false, known]);
    run([iracing]);
    await next();
    expect(hook.current.primarySim).toEqual(iracing);
    run([iracing, acc]);
    await next();
    run([acc]);
    await next();
    await next();
    expect(events).toEqual(["start iracing_sim", "change iracing_sim", "start acc", "change iracing_sim,acc", "stop iracing_sim false", "change acc"]);
    expect([hook.current.isSimRunning("acc"), hook.current.isSimRunning("iracing_sim"), hook.current.error]).toEqual([true, false, null]);
    await hook.unmount();
  });

  it("sees no simulator that started and stopped between two detections", async () => {
    const { events, run, next, hook } = await detecting([iracing]);
    run([iracing, acc]);
    run([iracing]); // acc ran for two seconds in between
    await next();
    expect(events).toEqual(["start iracing_sim", "change iracing_sim"]);
    await hook.unmount();
  });

  it("gives no stop for a simulator missing from the known list, which failed to load", async () => {
    const { events, run, next, hook } = await detecting([iracing], {}, { error: "Command list_known_sims not found" });
    run([]);
    await next();
    expect(events).toEqual(["start iracing_sim", "change iracing_sim", "change "]);
    expect(lines).toContain("ERROR [data] Failed to load known sims | err: Command list_known_sims not found");
    await hook.unmount();
  });

  it("asks nothing but the known list while disabled", async () => {
    const { hook, bridge, next } = await detecting([iracing], { enabled: false });
    await next();
    expect(bridge.calls.map((c) => c.name)).toEqual(["list_known_sims"]);
    expect(hook.current.isAnySimRunning).toBe(false);
    await hook.unmount();
  });

  it("keeps the last list and the error when a detection fails, and detects at once on refresh", async () => {
    const { hook, run, next, bridge } = await detecting([iracing]);
    run({ error: "Failed to list processes" });
    await next();
    expect([hook.current.runningSims, hook.current.error]).toEqual([[iracing], "Failed to list processes"]);
    expect(lines).toContain("ERROR [data] Sim detection error | err: Failed to list processes");
    run([]);
    const before = bridge.calls.length;
    await acting(async () => hook.current.refresh());
    expect(bridge.calls.length).toBeGreaterThan(before);
    expect([hook.current.runningSims, hook.current.error, hook.current.isLoading]).toEqual([[], null, false]);
    await hook.unmount();
  });
});
