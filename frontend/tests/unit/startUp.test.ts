// @vitest-environment jsdom
// The assistant module's start and the live data collector's start.
import { afterEach, describe, expect, it, vi } from "vitest";
import { DataCollector } from "../../src/live/DataCollector";
import { SessionDatabase } from "../../src/live/sessionDatabase";
import { type FakeAnswer, type FakeBridgeScript, installFakeBridge } from "../support/fakeBridge";
import { eventually } from "../support/eventually";

// A started collector polls until stopped; none outlives its test.
const started: DataCollector[] = [];
function collectorOf(parts: ConstructorParameters<typeof DataCollector>[0]): DataCollector {
  const collector = new DataCollector(parts);
  started.push(collector);
  return collector;
}

afterEach(async () => {
  for (const collector of started.splice(0)) await collector.stop();
  vi.restoreAllMocks();
});

function logLines() {
  const lines: string[] = [];
  for (const level of ["log", "debug", "info", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push(values.join(" ").replace(/^\d\d:\d\d:\d\d\.\d{3} /, "")));
  return lines;
}

const store = (command: string) => `plugin:activity-store|${command}`;
const running = { running: true, pid: 4242, executablePath: "/opt/kerbwise/telvane" };

function collectorScript(changes: Record<string, FakeAnswer | FakeAnswer[]> = {}): FakeBridgeScript {
  return {
    commands: {
      session_db_init: { value: null },
      [store("daemon_is_running")]: { value: false },
      [store("daemon_spawn")]: { value: running },
      [store("activity_is_detector")]: { value: false },
      [store("activity_try_become_detector")]: { value: true },
      ...changes,
    },
  };
}

describe("initializeAI", () => {
  it("starts opening the session database without waiting, and does nothing the second time", async () => {
    const lines = logLines();
    const bridge = installFakeBridge(window, { commands: { session_db_init: { value: null, delayMs: 5 } } });
    vi.resetModules();
    const { initializeAI, isAIInitialized } = await import("../../src/assistant/initializeAI");
    initializeAI();
    expect(isAIInitialized()).toBe(true);
    // The thirteen groups in the order their tools are offered to the model,
    // each line with the number of tools in its group's list.
    const groupLines = lines
      .filter((line) => !line.startsWith("Registered tool: "))
      .map((line) => line.replace(/ \{"count":\d+\}$/, " {count}").replace(/\(\d+ tools\)$/, "(n tools)"));
    expect(groupLines).toEqual([
      "DEBUG [ai] Registered cloud tools {count}",
      "DEBUG [ai] Registered sim-bridge tools {count}",
      "DEBUG [ai] Registered core tools {count}",
      "DEBUG [ai] Registered local database tools {count}",
      "DEBUG [ai] Registered iRacing tools {count}",
      "DEBUG [ai] Registered research tools {count}",
      "DEBUG [ai] Registered profile tools {count}",
      "DEBUG [ai] Registered coaching tools {count}",
      "DEBUG [ai] Registered assistant settings tools {count}",
      "INFO  [ai] Track analysis tools registered (n tools)",
      "DEBUG [ai] Registered agent tools {count}",
      "DEBUG [ai] Registered history tools {count}",
      "INFO  [ai] Competitor intelligence tools registered (n tools)",
      "INFO  [ai] AI module initialized",
    ]);
    initializeAI();
    await eventually(() => expect(lines).toContain("INFO  [ai] Session database initialized"));
    expect(lines).toContain("WARN  [ai] AI module already initialized");
    expect(bridge.calls.map((c) => c.name)).toEqual(["session_db_init"]);
  });

  it("only logs a failed opening", async () => {
    const lines = logLines();
    installFakeBridge(window, { commands: { session_db_init: { error: "Could not find local data directory" } } });
    vi.resetModules();
    (await import("../../src/assistant/initializeAI")).initializeAI();
    await eventually(() =>
      expect(lines).toContain("ERROR [ai] Failed to initialize session database | err: Could not find local data directory"),
    );
  });
});

describe("data collector start", () => {
  it("opens the database, starts the daemon and claims the detector role, in that order", async () => {
    const lines = logLines();
    const bridge = installFakeBridge(window, collectorScript());
    const collector = collectorOf({ database: new SessionDatabase() });
    await collector.start();
    expect(bridge.calls.map((c) => c.name)).toEqual([
      "session_db_init",
      store("daemon_is_running"),
      store("daemon_spawn"),
      store("activity_is_detector"),
      store("activity_try_become_detector"),
    ]);
    expect(collector.isRunning).toBe(true);
    expect(collector.isSharedStoreWriter).toBe(true);
    expect(lines.filter((line) => line.includes("[data]"))).toEqual([
      'INFO  [data] Activity daemon running {"pid":4242}',
      "INFO  [data] Started with activity detection",
    ]);
    await collector.start();
    expect(bridge.calls).toHaveLength(5); // already running
  });

  it("goes on without the daemon and without the detector role", async () => {
    const lines = logLines();
    installFakeBridge(
      window,
      collectorScript({
        [store("daemon_spawn")]: { error: "Daemon executable not found" },
        [store("activity_try_become_detector")]: { error: "Coordinator not initialized" },
      }),
    );
    const collector = collectorOf({ database: new SessionDatabase() });
    await collector.start();
    expect(collector.isRunning).toBe(true);
    expect(collector.isSharedStoreWriter).toBe(false);
    expect(lines.filter((line) => line.includes("[data]"))).toEqual([
      'WARN  [data] Could not start daemon {"detail":"Daemon executable not found"}',
      'INFO  [data] Shared store detector role changed {"isSharedStoreWriter":false}',
      "INFO  [data] Started with activity detection",
    ]);
  });

  it("reports a daemon that did not come up", async () => {
    const lines = logLines();
    installFakeBridge(window, collectorScript({ [store("daemon_spawn")]: { value: { running: false, pid: null, executablePath: null } } }));
    await collectorOf({ database: new SessionDatabase() }).start();
    expect(lines).toContain("WARN  [data] Activity daemon not running - falling back to in-app detection");
  });

  it("stays stopped when the session database does not open", async () => {
    const lines = logLines();
    const bridge = installFakeBridge(window, collectorScript({ session_db_init: { error: "Failed to initialize database: disk I/O error" } }));
    const collector = collectorOf({ database: new SessionDatabase() });
    await collector.start();
    expect(collector.isRunning).toBe(false);
    expect(bridge.calls.map((c) => c.name)).toEqual(["session_db_init"]);
    expect(lines).toContain("ERROR [data] Failed to start | err: Failed to initialize database: disk I/O error");
  });

  it("checks the detector role at most every five seconds unless forced, keeping it when the check fails", async () => {
    const lines = logLines();
    let now = 100_000;
    const bridge = installFakeBridge(
      window,
      collectorScript({ [store("activity_is_detector")]: [{ value: true }, { error: "Database error: locked" }] }),
    );
    const collector = collectorOf({ database: new SessionDatabase(), clock: { now: () => now } });
    await collector.refreshDetectorRole(true);
    now += 4999;
    await collector.refreshDetectorRole();
    expect(bridge.calls.map((c) => c.name)).toEqual([store("activity_is_detector")]);
    now += 1;
    await collector.refreshDetectorRole();
    expect(collector.isSharedStoreWriter).toBe(true);
    expect(lines).toContain('WARN  [data] Failed to refresh detector role, keeping current state {"detail":"Database error: locked"}');
  });
});
