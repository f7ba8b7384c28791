// The live data collector on the scripted bridge, poll by poll: the test sets
// what the simulator shows (`live`), makes commands fail (`failing`), moves
// the collector's clock, and reads back what reached the native side. Every
// write command answers as the native side does when it succeeds. The
// coaching engine, track mapper and corner coach are fresh real instances.
import { CoachingEngine } from "../../src/coaching/coachingEngine";
import { LiveCoach } from "../../src/coaching/liveCoach";
import { TrackMapper } from "../../src/coaching/trackMapper";
import { DataCollector } from "../../src/live/DataCollector";
import { SessionDatabase } from "../../src/live/sessionDatabase";
import type { LapCompleted, LiveExtras, LiveSession, LiveSimEntry, LiveStandings, LiveTelemetry } from "../../src/live/simBridgeRecords";
import { type AppSettings, defaultSettings } from "../../src/stores/settingsStore";
import { type FakeAnswer, type FakeBridgeControl, type FakeCall, installFakeBridge } from "./fakeBridge";
import { type Car, session, standings, telemetry } from "./liveRecords";

export const store = (command: string) => `plugin:activity-store|${command}`;
export const simBridge = (command: string) => `plugin:sim-bridge|${command}`;

export interface LiveState {
  sims: LiveSimEntry[];
  session: LiveSession | null;
  telemetry: LiveTelemetry | null;
  standings: LiveStandings | null;
  extras: LiveExtras | null;
}

// Player P3 of four at Spa, lap 1 just begun, no lap timed yet.
export const fourCars: Car[] = [
  { name: "Ada Quinn", position: 1, gapAhead: null },
  { name: "Ben Ortiz", position: 2, gapAhead: 1.4 },
  { name: "You", position: 3, gapAhead: 0.85 },
  { name: "Cara Novak", position: 4, gapAhead: 4.2 },
];

export function liveState(cars: Car[] = fourCars, playerIdx = 2): LiveState {
  return {
    sims: [{ simulator: "iracing", connected: true }],
    session: session({ sessionType: "Practice", lapsTotal: 0, lapsCompleted: 0 }),
    telemetry: telemetry({ lap: 1, lastLapTime: null, bestLapTime: null, lapDeltaBest: null, sessionTime: 100 }),
    standings: standings(cars, playerIdx),
    extras: { sim: "iracing", subsessionId: 70123456 },
  };
}

const succeeding: Record<string, FakeAnswer> = {
  session_db_init: { value: null },
  session_db_create_session: { value: null },
  session_db_update_session: { value: null },
  session_db_record_lap: { value: null },
  session_db_save_activity_event: { value: null },
  session_db_save_competitors: { value: null },
  session_db_get_sessions_by_track: { value: [] },
  session_db_query: { value: { columns: ["lap_number"], rows: [], rowCount: 0, truncated: false } },
  [store("daemon_is_running")]: { value: true },
  [store("daemon_get_status")]: { value: { running: true, pid: 4242, executablePath: "/opt/kerbwise/telvane" } },
  [store("activity_is_detector")]: { value: true },
  [store("activity_try_become_detector")]: { value: false },
  [store("activity_start_session")]: { value: null },
  [store("activity_init_telemetry")]: { value: null },
  [store("activity_push_telemetry")]: { value: null },
  [store("activity_record_lap")]: { value: null },
  [store("activity_upsert")]: { value: null },
  [store("activity_flush_lap_telemetry")]: { value: { lap: 1, sampleCount: 3, fileSize: 200, startTime: 0, endTime: 1 } },
  [store("activity_flush_active_telemetry")]: { value: 3 },
  [store("activity_end_telemetry")]: { value: [] },
  [store("activity_end_session")]: { value: null },
};

const reads = new Set([
  ...["get_available_sims", "get_session", "get_telemetry", "get_standings", "get_extras"].map(simBridge),
  // What earlier runs recorded of the simulator's session.
  "session_db_get_sessions_by_track",
  "session_db_query",
]);
const roleChecks = new Set([store("activity_is_detector"), store("activity_try_become_detector")]);

export interface RigOptions {
  settings?: AppSettings;
  // Answers the bridge gives in place of the succeeding ones.
  commands?: Record<string, FakeAnswer | FakeAnswer[]>;
}

export class CollectorRig {
  live: LiveState;
  // Command name -> the error text it fails with, until removed.
  readonly failing = new Map<string, string>();
  now = 1_700_000_000_000;
  // How long the simulator list takes to arrive.
  simsDelayMs = 0;
  settings: AppSettings;
  readonly coaching = new CoachingEngine();
  readonly trackMapper = new TrackMapper();
  readonly liveCoach = new LiveCoach({ mapper: this.trackMapper });
  readonly bridge: FakeBridgeControl;
  readonly collector: DataCollector;
  private readonly script: { commands: Record<string, FakeAnswer | FakeAnswer[]> };
  private readonly fixed: Record<string, FakeAnswer | FakeAnswer[]>;

  constructor(target: Window, live: LiveState = liveState(), options: RigOptions = {}) {
    this.live = live;
    this.settings = options.settings ?? defaultSettings();
    this.fixed = { ...succeeding, ...options.commands };
    this.script = { commands: {} };
    this.bridge = installFakeBridge(target, this.script);
    this.answer();
    this.collector = new DataCollector({
      database: new SessionDatabase(),
      clock: { now: () => this.now },
      coaching: this.coaching,
      trackMapper: this.trackMapper,
      liveCoach: this.liveCoach,
      settings: () => this.settings,
    });
  }

  // What the bridge answers from now on.
  answer(): void {
    const orNotConnected = (value: unknown): FakeAnswer => (value === null ? { error: "Simulator not connected" } : { value });
    const commands: Record<string, FakeAnswer | FakeAnswer[]> = {
      ...this.fixed,
      [simBridge("get_available_sims")]: { value: this.live.sims, delayMs: this.simsDelayMs },
      [simBridge("get_session")]: orNotConnected(this.live.session),
      [simBridge("get_telemetry")]: orNotConnected(this.live.telemetry),
      [simBridge("get_standings")]: orNotConnected(this.live.standings),
      [simBridge("get_extras")]: orNotConnected(this.live.extras),
    };
    for (const [name, error] of this.failing) commands[name] = { error };
    this.script.commands = commands;
  }

  // One poll of what the simulator shows after `change`, `ms` later.
  async poll(change: (live: LiveState) => void = () => {}, ms = 500): Promise<void> {
    change(this.live);
    this.now += ms;
    this.answer();
    await this.collector.poll();
  }

  // The command's answer from now on.
  respond(command: string, answer: FakeAnswer | FakeAnswer[]): void {
    this.fixed[command] = answer;
    this.answer();
  }

  fail(command: string, error: string): void {
    this.failing.set(command, error);
    this.answer();
  }

  heal(command: string): void {
    this.failing.delete(command);
    this.answer();
  }

  // The simulator's lap event, handled to its end.
  async lapEvent(lap: LapCompleted): Promise<void> {
    this.bridge.deliver("sim-bridge://lap-completed", lap);
    await settle();
  }

  // Every call after the reads and the role checks, in order.
  writes(): FakeCall[] {
    return this.bridge.calls.filter((call) => !reads.has(call.name) && !roleChecks.has(call.name));
  }

  // The arguments of every call of the command, in order.
  sent(command: string): Record<string, unknown>[] {
    return this.bridge.calls.filter((call) => call.name === command).map((call) => call.args);
  }

  // The session database's activity events: "type: description".
  events(): string[] {
    return this.sent("session_db_save_activity_event").map((args) => {
      const event = args.event as { eventType: string; description: string };
      return `${event.eventType}: ${event.description}`;
    });
  }

  forget(): void {
    this.bridge.calls.length = 0;
  }
}

// Lets every answer already due and the work after it run (the bridge
// answers within microtasks; fake timers leave setImmediate alone).
export function settle(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}
