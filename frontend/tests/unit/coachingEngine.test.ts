// @vitest-environment jsdom
// The coaching engine: admission, pacing and the prompts it sends, on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CoachingEngine } from "../../src/coaching/coachingEngine";
import type { CoachingPriority, RecommendationMeta } from "../../src/coaching/coachingEvents";
import type { CoachingLevel } from "../../src/stores/settingsStore";
import { installFakeBridge } from "../support/fakeBridge";
import { logLines } from "../support/logLines";

interface Sent {
  message: string;
  meta: RecommendationMeta;
  at: number;
}

const T0 = Date.UTC(2025, 4, 1, 12, 0, 0);

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (window as { __KERBWISE__?: unknown }).__KERBWISE__;
});

// A running engine whose sends complete at once (or after `sendMs`).
function running(level: CoachingLevel = "medium", sendMs: (index: number) => number = () => 0) {
  const engine = new CoachingEngine();
  const sent: Sent[] = [];
  engine.start(async (message, meta) => {
    sent.push({ message, meta, at: Date.now() - T0 });
    const ms = sendMs(sent.length - 1);
    if (ms > 0) await new Promise((resolve) => setTimeout(resolve, ms));
  }, level);
  return { engine, sent };
}

const elapse = (ms = 0) => vi.advanceTimersByTimeAsync(ms);
const marker = (type: string) => `[COACHING EVENT:type=${type}]`;
const lapCoaching =
  "Give brief lap coaching. If sector data is provided below, reference the worst corners specifically. If competitor data is available, mention whether gaps are likely to change.";

describe("lap events", () => {
  it("the first lap is a completed lap with no delta; a later faster lap is a personal best", async () => {
    const { engine, sent } = running();
    engine.onLapCompleted(90, 1, { position: 4 });
    await elapse(90000);
    engine.onLapCompleted(91.25, 2);
    await elapse(90000);
    engine.onLapCompleted(89.5, 3);
    await elapse(90000);
    expect(sent.map((s) => s.message)).toEqual([
      `${marker("lap_completed")} Lap 1 completed: 1:30.000. Position: P4. ${lapCoaching}`,
      `${marker("lap_completed")} Lap 2 completed: 1:31.250. Delta to best: +1.250s. Recent: 1:30.000, 1:31.250. ${lapCoaching}`,
      `${marker("personal_best")} PERSONAL BEST! Lap 3: 1:29.500! Brief congratulatory message and what to focus on to go even faster.`,
    ]);
    expect(sent[2].meta).toEqual({ eventType: "personal_best", priority: "notable", confidence: 0.86, reason: "validated_lap_metrics" });
  });

  it("laps of 90.0, 93.5 and 90.2 s raise the spread warning; the pace drop of that lap waits out the interval", async () => {
    const { engine, sent } = running();
    for (const [i, time] of [90.0, 93.5, 90.2].entries()) {
      engine.onLapCompleted(time, i + 1);
      await elapse(90000);
    }
    expect(sent.map((s) => s.meta.eventType)).toEqual(["lap_completed", "lap_completed", "lap_completed", "consistency_change"]);
    expect(sent[3].message).toBe(
      `${marker("consistency_change")} Lap time consistency warning: ±1.6s variation over last 3 laps (avg 1:31.233). Recent: 1:30.000, 1:33.500, 1:30.200. Brief tip to improve consistency.`,
    );
    expect(sent[3].meta).toEqual({ eventType: "consistency_change", priority: "routine", confidence: 0.8, reason: "lap_time_variance_trend" });
  });

  it("a pace drop without much spread is notable, and important beyond 1.8 s", async () => {
    const { engine, sent } = running();
    for (const [i, time] of [90.0, 91.5, 91.6, 95.0].entries()) {
      engine.onLapCompleted(time, i + 1);
      await elapse(40000);
    }
    const drops = sent.filter((s) => s.meta.eventType === "consistency_change");
    // Lap 3: +1.03 s off best with little spread. Lap 4, 40 s on: the spread
    // warning passes first, so the pace drop of +2.03 s waits out the interval.
    expect(drops.map((s) => [s.meta.priority, s.meta.confidence])).toEqual([
      ["notable", 0.72],
      ["routine", 0.8],
    ]);
  });
});

describe("admission by level", () => {
  type Fire = (engine: CoachingEngine) => void;
  it.each<[string, Fire, boolean]>([
    ["a completed lap", (e) => e.onLapCompleted(90, 1), false],
    ["an overtake", (e) => e.onOvertake("Max", 3), false],
    ["a green flag", (e) => e.onFlagChange("green"), false],
    ["a lone +1x incident", (e) => e.onIncident(1, 1, 0), false],
    ["a spin", (e) => e.onSpin({ lap: 2 }), true],
    ["a yellow flag", (e) => e.onFlagChange("yellow"), true],
    ["an all-capitals YELLOW (routine)", (e) => e.onFlagChange("YELLOW"), false],
    ["fuel critical", (e) => e.onFuelCritical(0.8), true],
    ["a +2x incident", (e) => e.onIncident(2, 2, 0), true],
  ])("at level low, %s passes: %s", async (_, fire, passes) => {
    const { engine, sent } = running("low");
    fire(engine);
    await elapse(0);
    expect(sent.length).toBe(passes ? 1 : 0);
  });

  it("at level off nothing passes, not even a critical event", async () => {
    const { engine, sent } = running("off");
    engine.onFuelCritical(0.5);
    engine.onIncident(4, 4, 0);
    await elapse(10000);
    expect(sent).toEqual([]);
  });

  it("a stopped engine ignores its hooks and drops what was waiting", async () => {
    const { engine, sent } = running("medium", () => 10000);
    engine.onSpin({ lap: 1 });
    await elapse(0);
    engine.onPitEntry({ lap: 1 });
    engine.stop();
    engine.onFuelCritical(0.5);
    await elapse(30000);
    expect(sent.map((s) => s.meta.eventType)).toEqual(["spin"]);
    expect(engine.isActive()).toBe(false);
  });
});

describe("high workload", () => {
  const closingAhead = (speed: number) => (e: CoachingEngine) => {
    e.onGapChange(2.0, null, { speed });
    e.onGapChange(1.0, null, { speed, lap: 3 });
  };
  it.each<[string, (engine: CoachingEngine) => void, boolean]>([
    ["the car ahead closes to 1.0 s at 180 km/h", closingAhead(180), false],
    ["the car ahead closes to 1.0 s at 160 km/h", closingAhead(160), true],
    [
      "the car behind closes to 1.0 s at 175 km/h (notable)",
      (e) => {
        e.onGapChange(null, 1.8, { speed: 175 });
        e.onGapChange(null, 1.0, { speed: 175 });
      },
      false,
    ],
    ["an overtake marked as high workload", (e) => e.onOvertake("Max", 3, { extra: { highWorkload: true } }), false],
    ["a lap under a full-course yellow", (e) => e.onLapCompleted(90, 1, { flag: "fullCourseYellow" }), false],
    ["a spin marked as high workload (important)", (e) => e.onSpin({ extra: { highWorkload: true }, speed: 200, gapAhead: 0.3 }), true],
  ])("%s: sent %s", async (_, fire, passes) => {
    const { engine, sent } = running();
    fire(engine);
    await elapse(0);
    expect(sent.length).toBe(passes ? 1 : 0);
    expect(lines.some((line) => line.includes("Suppressed coaching event in high workload moment"))).toBe(!passes);
  });
});

describe("duplicates and intervals", () => {
  it("the same incident 10 s later is a duplicate, unless it is critical; after 20 s it is news again", async () => {
    const { engine, sent } = running();
    engine.onIncident(1, 3, 0);
    await elapse(10000);
    engine.onIncident(1, 3, 0);
    await elapse(11000);
    engine.onIncident(1, 3, 0);
    await elapse(0);
    expect(sent.length).toBe(2);
    expect(lines).toContain(
      'DEBUG [coaching] Suppressed duplicate coaching event {"type":"incident","priority":"notable","dedupeKey":"incident|delta:1|total:3"}',
    );

    const critical = running();
    critical.engine.onIncident(4, 8, 0);
    await elapse(10000);
    critical.engine.onIncident(4, 8, 0);
    await elapse(4000);
    expect(critical.sent.map((s) => s.meta.priority)).toEqual(["critical", "critical"]);
  });

  it("an event type passes at most once per its interval", async () => {
    const { engine, sent } = running();
    engine.onOvertake("Max", 5);
    await elapse(4000);
    engine.onOvertake("Lewis", 4);
    await elapse(1500);
    engine.onOvertake("Lando", 3);
    await elapse(4000);
    expect(sent.map((s) => s.message)).toEqual([
      `${marker("overtake")} I just overtook Max, now in P5. Give a brief 1-sentence acknowledgment and tip to maintain position.`,
      `${marker("overtake")} I just overtook Lando, now in P3. Give a brief 1-sentence acknowledgment and tip to maintain position.`,
    ]);
  });

  it("a new session forgets the laps and intervals but not the dedupe window", async () => {
    const { engine, sent } = running();
    engine.onSessionStart("Spa", "Practice");
    engine.onLapCompleted(120, 1);
    await elapse(5000);
    engine.onSessionStart("Spa", "Practice");
    engine.onLapCompleted(125, 1);
    await elapse(5000);
    // The second session start is a duplicate; the lap is not a "personal best" of the old session.
    expect(sent.map((s) => s.meta.eventType)).toEqual(["session_start", "lap_completed", "lap_completed"]);
    expect(sent[2].message).toContain("Lap 1 completed: 2:05.000.");
  });
});

describe("the queue", () => {
  // Holds the first send open so that the queue fills behind it.
  function held() {
    const engine = new CoachingEngine();
    const sent: string[] = [];
    const releases: (() => void)[] = [];
    engine.start(
      (_, meta) =>
        new Promise<void>((resolve) => {
          sent.push(meta.eventType);
          releases.push(resolve);
        }),
      "medium",
    );
    const emit = (type: string, priority: CoachingPriority) =>
      engine.emit({ type, priority, description: type, context: {}, timestamp: Date.now() });
    return { sent, releases, emit };
  }

  it.each<[string, [string, CoachingPriority][], [string, CoachingPriority], string[]]>([
    [
      "a routine newcomer pushes out the earliest routine event",
      [["r1", "routine"], ["n1", "notable"], ["r2", "routine"], ["i1", "important"], ["n2", "notable"]],
      ["r3", "routine"],
      ["i1", "n1", "n2", "r2", "r3"],
    ],
    [
      "with no routine event queued, the earliest of the lowest priority goes",
      [["n1", "notable"], ["i1", "important"], ["n2", "notable"], ["c1", "critical"], ["i2", "important"]],
      ["n3", "notable"],
      ["c1", "i1", "i2", "n2", "n3"],
    ],
    [
      "a newcomer below everything waiting is refused",
      [["n1", "notable"], ["i1", "important"], ["n2", "notable"], ["c1", "critical"], ["i2", "important"]],
      ["r1", "routine"],
      ["c1", "i1", "i2", "n1", "n2"],
    ],
    [
      "five critical events are never pushed out by a lower one",
      [["c1", "critical"], ["c2", "critical"], ["c3", "critical"], ["c4", "critical"], ["c5", "critical"]],
      ["i1", "important"],
      ["c1", "c2", "c3", "c4", "c5"],
    ],
  ])("%s", async (_, queued, newcomer, order) => {
    const { sent, releases, emit } = held();
    emit("first", "routine");
    await elapse(0);
    for (const [type, priority] of queued) emit(type, priority);
    emit(...newcomer);
    for (let i = 0; i < 6; i++) {
      releases[i]?.();
      await elapse(4000);
    }
    expect(sent).toEqual(["first", ...order]);
  });

  it("messages leave 4 s after the previous send began, or at once after a send longer than that", async () => {
    const { engine, sent } = running("medium", (i) => [1000, 6000, 0][i]);
    engine.onPitEntry({ lap: 1 });
    await elapse(100);
    engine.onPitExit({ lap: 1 });
    await elapse(4900);
    engine.onSpin({ lap: 2 });
    await elapse(10000);
    expect(sent.map((s) => [s.meta.eventType, s.at])).toEqual([
      ["pit_entry", 0],
      ["pit_exit", 4000],
      // "At once": the timer's own minimal delay aside.
      ["spin", expect.closeTo(10000, -1)],
    ]);
  });

  it("a failed send is logged and lost; the next event follows after the spacing", async () => {
    const engine = new CoachingEngine();
    const sent: number[] = [];
    engine.start(async () => {
      sent.push(Date.now() - T0);
      if (sent.length === 1) throw new Error("chat turn failed");
    });
    engine.onPitEntry({ lap: 1 });
    engine.onPitExit({ lap: 1 });
    await elapse(8000);
    expect(sent).toEqual([0, 4000]);
    expect(lines.some((line) => line.startsWith("ERROR [coaching] Failed to send coaching message | err: chat turn failed"))).toBe(true);
  });
});

describe("prompts", () => {
  it.each<[string, (engine: CoachingEngine) => void, string, CoachingPriority]>([
    ["+1x to 13 of 17", (e) => e.onIncident(1, 13, 17), "Incident: +1x (total: 13/17). ⚠️ CLOSE TO LIMIT: 4x remaining before disqualification! Brief calming advice to avoid further incidents.", "critical"],
    ["+1x to 12 of 17", (e) => e.onIncident(1, 12, 17), "Incident: +1x (total: 12/17). Brief calming advice to avoid further incidents.", "notable"],
    ["+2x without a limit", (e) => e.onIncident(2, 6, 0), "Incident: +2x (total: 6/∞). Brief calming advice to avoid further incidents.", "important"],
    [
      "the car behind closing into range",
      (e) => {
        e.onGapChange(null, 1.0);
        e.onGapChange(null, 3.0);
        e.onGapChange(null, 0.4);
      },
      "Car behind is closing: now 0.4s (was 1.0s). They're within DRS/overtake range! Brief advice.",
      "notable",
    ],
    [
      "the car behind closing, out of range",
      (e) => {
        e.onGapChange(null, 2.4);
        e.onGapChange(null, 1.8);
      },
      "Car behind is closing: now 1.8s (was 2.4s).  Brief advice.",
      "notable",
    ],
    [
      "the gap ahead opening",
      (e) => {
        e.onGapChange(1.5, null);
        e.onGapChange(1.8, null);
        e.onGapChange(2.1, null);
      },
      "Gap to car ahead is opening: now 2.1s (was 1.5s). Brief tactical advice.",
      "routine",
    ],
    ["a spin on the lap", (e) => e.onSpin({ lap: 3, trackPct: 0.456 }), "I just spun at 46% on the track. Brief recovery advice — should I rejoin immediately or wait for traffic?", "important"],
    ["a spin nowhere known", (e) => e.onSpin(), "I just spun at unknown position on the track. Brief recovery advice — should I rejoin immediately or wait for traffic?", "important"],
    ["fuel critical without a consumption", (e) => e.onFuelCritical(1.26), "FUEL CRITICAL: ~1.3 laps of fuel remaining. Fuel per lap: unknownL. Advise: pit or save fuel?", "critical"],
    ["fuel critical", (e) => e.onFuelCritical(1.26, { fuelPerLap: 2.347 }), "FUEL CRITICAL: ~1.3 laps of fuel remaining. Fuel per lap: 2.35L. Advise: pit or save fuel?", "critical"],
    ["a lost position to nobody known", (e) => e.onPositionLost(undefined as unknown as string, 6), "I just lost a position to a driver, now P6. Brief 1-sentence encouragement and recovery tip.", "notable"],
    ["a session start", (e) => e.onSessionStart(undefined as unknown as string, undefined as unknown as string), "New session starting at unknown track.  Brief opening greeting and key focus point for this session.", "notable"],
    ["a race start from P7", (e) => e.onSessionStart("Monza", "Race", { position: 7 }), "New Race starting at Monza. Starting P7. Brief opening greeting and key focus point for this session.", "notable"],
    ["the halfway point", (e) => e.onRaceMilestone("halfway_point", 10, { position: 3 }), "Halfway through the race — 10 laps remaining. P3. Brief mid-race strategy update.", "notable"],
    ["the final laps", (e) => e.onRaceMilestone("final_laps", 3, { gapAhead: 0.84 }), "Final 3 laps! P?. Gap ahead: 0.8s, gap behind: ?s. Brief final push or defend advice.", "important"],
    ["the pit window", (e) => e.onPitWindowOpen(12, 8.04), "Pit window open: 12 laps remaining, fuel for ~8.0 laps. Brief advice.", "important"],
    ["a weather shift", (e) => e.onRainChange(18.25, 24), "Weather shift: ambient 18.3°C, track 24.0°C. Brief advice.", "notable"],
    ["a flag", (e) => e.onFlagChange("fullCourseYellow"), "Flag change: fullCourseYellow. Brief advice on what to do.", "important"],
    ["pit entry", (e) => e.onPitEntry({ lap: 8 }), "Entering pits on lap 8. What should I focus on during the pit stop?", "notable"],
    ["pit exit", (e) => e.onPitExit(), "Leaving pits. Tires are cold. Brief reminder for the out-lap.", "notable"],
    [
      "an event of a type of its own",
      (e) => e.emit({ type: "tyre_warning", priority: "notable", description: "Front left overheating", context: {}, timestamp: Date.now() }),
      "Front left overheating. Brief advice.",
      "notable",
    ],
  ])("%s", async (_, fire, text, priority) => {
    const { engine, sent } = running();
    fire(engine);
    await elapse(0);
    expect(sent.length).toBe(1);
    const { eventType } = sent[0].meta;
    expect(sent[0].message).toBe(`${marker(eventType)} ${text}`);
    expect(sent[0].meta.priority).toBe(priority);
  });
});

describe("enrichment", () => {
  it("a lap prompt at medium carries the fuel picture; waiting events go out bare after switching to off", async () => {
    installFakeBridge(window, {
      commands: {
        "plugin:sim-bridge|get_telemetry": { value: { fuelLiters: 15.0, fuelPerLap: 2.2, lastLapTime: 92 } },
        "plugin:sim-bridge|get_session": { value: { lapsTotal: 0, lapsCompleted: 20, timeRemaining: 600 } },
      },
    });
    const { engine, sent } = running("medium", (i) => (i === 0 ? 5000 : 0));
    engine.onLapCompleted(92, 21, { position: 2 });
    await elapse(3500);
    engine.onLapCompleted(93, 22, { position: 2 });
    engine.setLevel("off");
    await elapse(10000);
    expect(sent.map((s) => s.message)).toEqual([
      `${marker("lap_completed")} Lap 21 completed: 1:32.000. Position: P2. ${lapCoaching}\n\n--- ENRICHED DATA ---\n[FUEL ⚠️] 15L, ~6 laps remaining, PIT NEEDED`,
      `${marker("lap_completed")} Lap 22 completed: 1:33.000. Delta to best: +1.000s. Position: P2. Recent: 1:32.000, 1:33.000. ${lapCoaching}`,
    ]);
  });

  it.each<[string, (engine: CoachingEngine, later: (message: string) => Promise<void>) => void]>([
    ["stopped", (engine) => engine.stop()],
    ["stopped and started again", (engine, later) => (engine.stop(), engine.start(later, "medium"))],
  ])("an event whose data is still being gathered when the engine is %s is not sent", async (_, change) => {
    // The simulator takes 300 ms to answer: the prompt waits for it.
    installFakeBridge(window, {
      commands: {
        "plugin:sim-bridge|get_telemetry": { value: { fuelLiters: 15.0, fuelPerLap: 2.2, lastLapTime: 92 }, delayMs: 300 },
        "plugin:sim-bridge|get_session": { value: { lapsTotal: 0, lapsCompleted: 20, timeRemaining: 600 }, delayMs: 300 },
      },
    });
    const { engine, sent } = running("medium");
    engine.onLapCompleted(92, 21, { position: 2 });
    await elapse(100);
    const sentLater: string[] = [];
    change(engine, async (message) => void sentLater.push(message));
    await elapse(2000);
    expect(sent).toEqual([]);
    expect(sentLater).toEqual([]);
  });
});
