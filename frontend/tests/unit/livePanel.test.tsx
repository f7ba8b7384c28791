// @vitest-environment jsdom
// The Live tab over the scripted sim-bridge plugin: what the driver reads on
// each card, how it changes every 500 ms, and that a failed read never shows
// an error.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LivePanel } from "../../src/livePanel/LivePanel";
import type { LiveSession, LiveTelemetry } from "../../src/live/simBridgeRecords";
import { type FakeAnswer, type FakeBridgeControl, installFakeBridge } from "../support/fakeBridge";
import { session, telemetry } from "../support/liveRecords";
import { type Rendered, render } from "../support/render";

const command = (name: string) => `plugin:sim-bridge|${name}`;
const connected: FakeAnswer = { value: [{ simulator: "iracing", connected: true, error: null }] };

let shown: Rendered | null = null;

beforeEach(() => vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] }));
afterEach(() => {
  shown?.unmount();
  shown = null;
  vi.useRealTimers();
});

interface Live {
  sims?: FakeAnswer;
  telemetry?: Partial<LiveTelemetry> | null;
  session?: Partial<LiveSession> | null;
}

function answers(live: Live): Record<string, FakeAnswer> {
  return {
    [command("get_available_sims")]: live.sims ?? connected,
    [command("get_telemetry")]: live.telemetry === null ? { error: "Simulator not connected" } : { value: telemetry(live.telemetry) },
    [command("get_session")]: live.session === null ? { error: "Simulator not connected" } : { value: session(live.session) },
  };
}

// The panel shown on a simulator showing `live`, after its first refresh.
async function showPanel(live: Live): Promise<{ container: HTMLElement; bridge: FakeBridgeControl; script: { commands: Record<string, FakeAnswer> } }> {
  const script = { commands: answers(live) };
  const bridge = installFakeBridge(window, script);
  shown = render(<LivePanel />);
  await act(() => vi.advanceTimersByTimeAsync(0));
  return { container: shown.container, bridge, script };
}

const value = (container: HTMLElement, name: string) => container.querySelector(`[data-live-value="${name}"] div:last-child`)?.textContent;
const tone = (container: HTMLElement, name: string) => container.querySelector(`[data-live-value="${name}"]`)?.getAttribute("data-tone");

describe("the Live panel", () => {
  it("shows the session, the lap, the inputs and the fuel of the running simulator", async () => {
    const { container } = await showPanel({ telemetry: { brake: 0.25 }, session: { sessionType: "Race" } });
    expect(container.querySelector("[data-live-track]")?.textContent).toBe("Spa-Francorchamps");
    expect(container.querySelector("[data-live-flag]")?.textContent).toBe("green");
    expect(container.querySelector("[data-live-card=session]")?.textContent).toContain("greenRace6 cars33.5°C track");
    expect(container.querySelector("[data-live-card=lap] h3")?.textContent).toBe("Lap 8");
    expect(["current", "best", "last", "delta"].map((name) => [value(container, name), tone(container, name)])).toEqual([
      ["0:47.200", null],
      ["1:31.873", "green"],
      ["1:32.456", null],
      ["+0.410", "red"],
    ]);
    expect(["speed", "rpm", "gear", "level", "per-lap", "laps-left"].map((name) => value(container, name))).toEqual([
      "212 kph",
      "7450",
      "5",
      "42.3L",
      "2.75L",
      "15",
    ]);
    const width = (selector: string) => (container.querySelector(selector) as HTMLElement).style.width;
    expect([width("[data-live-bar=throttle] div div"), width("[data-live-bar=brake] div div"), width("[data-live-fuel-bar]")]).toEqual([
      "87.4%",
      "25%",
      `${(42.26 / 110) * 100}%`,
    ]);
    expect(container.querySelector("[data-live-fuel-bar]")?.getAttribute("data-live-fuel-bar")).toBe("ok");
    expect(container.querySelector("[data-live-pit]")).toBeNull();
  });

  it.each<[string, Live, (container: HTMLElement) => unknown, unknown]>([
    ["a lap time of 0 as no time", { telemetry: { lapTime: 0, lastLapTime: null } }, (c) => [value(c, "current"), value(c, "last")], ["--:--.---", "--:--.---"]],
    ["a delta of 0 in red", { telemetry: { lapDeltaBest: 0 } }, (c) => [value(c, "delta"), tone(c, "delta")], ["0.000", "red"]],
    ["a gain in green", { telemetry: { lapDeltaBest: -0.2 } }, (c) => [value(c, "delta"), tone(c, "delta")], ["-0.200", "green"]],
    ["no delta as a dash", { telemetry: { lapDeltaBest: null } }, (c) => value(c, "delta"), "—"],
    ["no fuel use as dashes", { telemetry: { fuelPerLap: 0 } }, (c) => [value(c, "per-lap"), value(c, "laps-left")], ["—", "—"]],
    ["fewer than three laps of fuel in red", { telemetry: { fuelLiters: 8, fuelPerLap: 2.75 } }, (c) => [value(c, "laps-left"), tone(c, "laps-left")], ["2", "red"]],
    ["a nearly empty tank in red", { telemetry: { fuelLiters: 16, fuelCapacity: 110 } }, (c) => c.querySelector("[data-live-fuel-bar]")?.getAttribute("data-live-fuel-bar"), "low"],
    ["a tank of unknown size as empty", { telemetry: { fuelCapacity: 0 } }, (c) => (c.querySelector("[data-live-fuel-bar]") as HTMLElement).style.width, "0%"],
    ["reverse", { telemetry: { gear: -1 } }, (c) => value(c, "gear"), "R"],
    ["neutral", { telemetry: { gear: 0 } }, (c) => value(c, "gear"), "N"],
    ["the pit box", { telemetry: { inPits: true, onPitRoad: true } }, (c) => c.querySelector("[data-live-pit]")?.textContent, "In Pit Box"],
    ["the pit road", { telemetry: { onPitRoad: true } }, (c) => c.querySelector("[data-live-pit]")?.textContent, "On Pit Road"],
    ["a yellow flag", { session: { flag: "yellow" } }, (c) => c.querySelector("[data-live-flag]")?.getAttribute("data-live-flag"), "yellow"],
    ["a flag of another kind in grey", { session: { flag: "fullCourseYellow" } }, (c) => c.querySelector("[data-live-flag]")?.getAttribute("data-live-flag"), "grey"],
    ["no flag as a dash", { session: { flag: "" } }, (c) => c.querySelector("[data-live-flag]")?.textContent, "—"],
    ["without a session, no session card", { session: null }, (c) => [c.querySelector("[data-live-card=session]"), value(c, "speed")], [null, "212 kph"]],
  ])("shows %s", async (_, live, read, expected) => {
    const { container } = await showPanel(live);
    expect(read(container)).toEqual(expected);
  });

  it.each<[string, Live]>([
    ["no connected simulator", { sims: { value: [{ simulator: "iracing", connected: false, error: null }] } }],
    ["a failed telemetry read", { telemetry: null }],
    ["a failed simulator list", { sims: { error: "Command plugin:sim-bridge|get_available_sims not found" } }],
  ])("says no simulator is connected for %s", async (_, live) => {
    const { container } = await showPanel(live);
    expect(container.querySelector("[data-live-panel]")?.textContent).toBe(
      "No Sim Connected" + "Start a sim session to see live telemetry, fuel data, and tire info here.",
    );
  });

  it("refreshes every 500 ms while shown, and stops when the tab is left", async () => {
    const { container, bridge, script } = await showPanel({});
    expect(bridge.calls.map((call) => call.name)).toEqual([command("get_available_sims"), command("get_telemetry"), command("get_session")]);
    script.commands = answers({ telemetry: { lap: 9, speedKph: 98.6 } });
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect([container.querySelector("[data-live-card=lap] h3")?.textContent, value(container, "speed")]).toEqual(["Lap 9", "99 kph"]);
    script.commands = answers({ sims: { value: [] } });
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(container.querySelector("[data-live-panel]")?.getAttribute("data-live-panel")).toBe("no-sim");
    shown!.unmount();
    shown = null;
    const before = bridge.calls.length;
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(bridge.calls.length).toBe(before);
  });
});
