// @vitest-environment jsdom
// The page's client of the native sim-bridge plugin, against the scripted
// bridge answering as the plugin does.
import { afterEach, describe, expect, it, vi } from "vitest";
import * as simBridge from "../../src/live/simBridge";
import { installFakeBridge } from "../support/fakeBridge";

afterEach(() => vi.restoreAllMocks());

const command = (name: string) => `plugin:sim-bridge|${name}`;
const notConnected = "Simulator not connected";

describe("sim-bridge client", () => {
  it.each<[string, () => Promise<unknown>]>([
    ["get_session", simBridge.getSession],
    ["get_telemetry", simBridge.getTelemetry],
    ["get_extended_telemetry", simBridge.getExtendedTelemetry],
    ["get_standings", simBridge.getStandings],
    ["get_extras", simBridge.getExtras],
  ])("%s is sent without arguments and answered unchanged, or fails with the plugin's text", async (name, read) => {
    const answer = { answeredBy: name, lastLapTime: null };
    const bridge = installFakeBridge(window, { commands: { [command(name)]: [{ value: answer }, { error: notConnected }] } });
    expect(await read()).toEqual(answer);
    await expect(read()).rejects.toBe(notConnected);
    expect(bridge.calls).toEqual([
      { name: command(name), args: {} },
      { name: command(name), args: {} },
    ]);
  });

  it("reads an entry's null error as no error", async () => {
    installFakeBridge(window, {
      commands: {
        [command("get_available_sims")]: {
          value: [
            { simulator: "iracing", connected: false, error: "Not connected: iRacing not running or not accessible" },
            { simulator: "acc", connected: false, error: null },
            { simulator: "lmu", connected: true, error: null },
            { simulator: "ams2", connected: true },
          ],
        },
      },
    });
    const entries = await simBridge.getAvailableSims();
    expect(entries).toEqual([
      { simulator: "iracing", connected: false, error: "Not connected: iRacing not running or not accessible" },
      { simulator: "acc", connected: false },
      { simulator: "lmu", connected: true },
      { simulator: "ams2", connected: true },
    ]);
    expect(simBridge.connectedSimulators(entries)).toEqual(["lmu", "ams2"]);
    expect(simBridge.activeSimulator(entries)).toBe("lmu");
    expect(simBridge.availableSimulators(entries)).toEqual(["acc"]);
    expect(simBridge.activeSimulator(entries.slice(0, 2))).toBeNull();
  });

  it.each<[string, unknown, simBridge.SimBridgeFailureKind]>([
    ["the plugin without a simulator", "Simulator not connected", "not connected"],
    ["an entry's reading error", "Not connected: iRacing not running or not accessible", "not connected"],
    ["a command not built for a simulator", "get_extras not implemented for acc", "not implemented"],
    ["the plugin missing from the router", "Command plugin:sim-bridge|get_session not found", "unavailable"],
    ["a missing native bridge", new Error("The native bridge is not available in this page"), "other"],
    ["anything else", "Failed to read shared memory", "other"],
  ])("%s is told apart", (_, error, kind) => {
    const failure = simBridge.simBridgeFailureOf(error);
    expect(failure.kind).toBe(kind);
    expect(failure.message).toBe(error instanceof Error ? error.message : error);
  });

  it("hands each completed lap to its listener until it unlistens", () => {
    const bridge = installFakeBridge(window, {});
    const laps: unknown[] = [];
    const unlisten = simBridge.onLapCompleted((lap) => laps.push(lap));
    const lap = { lapNumber: 4, lapTime: 92.45600128173828, sectors: [30.1, 31.2, 31.15] };
    bridge.deliver("sim-bridge://lap-completed", lap);
    unlisten();
    bridge.deliver("sim-bridge://lap-completed", { lapNumber: 5, lapTime: 91, sectors: [] });
    expect(laps).toEqual([lap]);
    expect(bridge.listenerCount("sim-bridge://lap-completed")).toBe(0);
  });
});
