// The live data collector: records what the driver does on track into both
// databases and tells the coaching engine, the track mapper and the live
// corner coach about it. One instance lives as long as the main window's
// page and starts once at page start, whether or not anybody is signed in.
//
// Every 500 ms it reads the simulator; a connected simulator with a session
// opens a driving session (one per simulator, track and session type), which
// ends when the simulator or its session goes, or the key changes. The
// session database gets every session, lap, activity and competitor; the
// shared activity store gets them only while this instance holds the
// detector role, and only for a session it opened there itself.
//
// Laps come from two sources, the simulator's lap event and the poll's lap
// counter; each lap number is handled once in a row (a counter that starts
// over counts again from its new start). The session's totals
// are written after every lap, so a session that never ends properly (the
// window closed during a drive) keeps everything but its end time.
//
// Writes reach each store in the order they are issued: the native side
// answers each store's commands in the order sent, and the collector sends a
// write only when everything it depends on has been sent before it.
//
// A lap's writes that a store refuses for want of writes (its disk full, its
// folder read-only, its database busy past the timeout) are kept in memory
// and made again, in order and once each, when the store takes writes again;
// the polls try at most every few seconds. Meanwhile the driver is told, and
// later laps of that store wait behind them.

import { type CoachingEngine, coachingEngine } from "../coaching/coachingEngine";
import { liveCoachingOn } from "../coaching/liveCoachingCondition";
import { type LiveCoach, liveCoach } from "../coaching/liveCoach";
import { type TrackMapper, trackMapper } from "../coaching/trackMapper";
import { formatLapTime } from "../lib/formatLapTime";
import { log } from "../lib/logger";
import type { Unlisten } from "../platform/native";
import { type AppSettings, useSettingsStore } from "../stores/settingsStore";
import type { ActivityContext } from "./activityContext";
import { detectActivities } from "./activityDetection";
import { type CollectorEventType, mapEventTypeToCategory, mapSeverityToImportance } from "./activityMappings";
import { packTelemetrySample } from "./activityRecords";
import {
  endActivitySession,
  endTelemetry,
  ensureDaemonRunning,
  flushActiveTelemetry,
  flushLapTelemetry,
  initTelemetry,
  isDetector,
  pushTelemetry,
  recordSharedLap,
  saveSharedActivity,
  startActivitySession,
  tryBecomeDetector,
} from "./activityStore";
import { competitorRows, lapRecord, lapSample, sessionRecord, sharedLapTime, sharedRaceSession, telemetryReading } from "./collectorRecords";
import { OpenSession, sessionKey } from "./openSession";
import { reportRaceStrategy } from "./raceStrategy";
import { KeptWrites } from "./keptWrites";
import { lapsRecordedEarlier } from "./lapsRecordedEarlier";
import { type SessionDatabase, sessionDatabase } from "./sessionDatabase";
import type { EventSeverity } from "./sessionDatabaseRecords";
import { activeSimulator, getAvailableSims, getExtras, getSession, getStandings, getTelemetry, onLapCompleted } from "./simBridge";
import type { LiveExtras, LiveSession, LiveStandings, LiveTelemetry } from "./simBridgeRecords";
import { useUnsavedLaps } from "./unsavedLaps";

export interface CollectorClock {
  now(): number;
}

// What the collector feeds and where it writes; the page's singletons unless
// a test gives its own.
export interface CollectorParts {
  database: SessionDatabase;
  clock: CollectorClock;
  coaching: CoachingEngine;
  trackMapper: TrackMapper;
  liveCoach: LiveCoach;
  settings: () => AppSettings;
}

const noData = () => null;

export class DataCollector {
  static readonly POLL_INTERVAL_MS = 500;
  static readonly COMPETITOR_UPDATE_INTERVAL_MS = 10000;
  static readonly TELEMETRY_FLUSH_INTERVAL_MS = 10000;
  static readonly DETECTOR_ROLE_CHECK_INTERVAL_MS = 5000;
  // Lap writes kept per store: about a hundred laps of writes.
  static readonly KEPT_WRITES_BOUND = 300;
  static readonly KEPT_WRITES_RETRY_INTERVAL_MS = 5000;

  isRunning = false;
  // Whether this instance holds the detector role, as last seen.
  isSharedStoreWriter = true;
  private lastDetectorRoleCheckAt = 0;
  private starting = false;
  private pollInterval: ReturnType<typeof setInterval> | null = null;
  private telemetryFlushInterval: ReturnType<typeof setInterval> | null = null;
  private unlistenFns: Unlisten[] = [];
  private runningPoll: Promise<void> | null = null;

  private open: OpenSession | null = null;
  // The telemetry lap at the last lap change the poll handled.
  private lastLapNumber = 0;

  private readonly parts: CollectorParts;
  private readonly sessionWrites = new KeptWrites("session database", DataCollector.KEPT_WRITES_BOUND, () => this.keptWritesChanged());
  private readonly sharedWrites = new KeptWrites("activity store", DataCollector.KEPT_WRITES_BOUND, () => this.keptWritesChanged());
  private lastKeptWritesRetryAt = 0;

  constructor(parts: Partial<CollectorParts> = {}) {
    this.parts = {
      database: sessionDatabase,
      clock: Date,
      coaching: coachingEngine,
      trackMapper,
      liveCoach,
      settings: () => useSettingsStore.getState().settings,
      ...parts,
    };
  }

  // The id of the open session; null while none is open.
  get currentSessionId(): string | null {
    return this.open?.id ?? null;
  }

  async start(): Promise<void> {
    if (this.isRunning || this.starting) return;
    this.starting = true;
    try {
      try {
        await this.parts.database.initialize();
      } catch (error) {
        log.data.error("Failed to start", error);
        return;
      }
      try {
        const status = await ensureDaemonRunning();
        if (status.running) log.data.info("Activity daemon running", { pid: status.pid });
        else log.data.warn("Activity daemon not running - falling back to in-app detection");
      } catch (error) {
        log.data.warn("Could not start daemon", error);
      }
      await this.refreshDetectorRole(true);
      this.pollInterval = setInterval(() => this.tick(), DataCollector.POLL_INTERVAL_MS);
      try {
        this.unlistenFns.push(onLapCompleted((lap) => this.lapFromEvent(lap.lapNumber, lap.lapTime, lap.sectors ?? [])));
      } catch {
        // Without the event the poll still sees every lap.
      }
      this.isRunning = true;
      log.data.info("Started with activity detection");
    } finally {
      this.starting = false;
    }
  }

  // Ends the open session. The poll stops first and a poll under way is
  // waited for, so that none opens a session behind the end.
  async stop(): Promise<void> {
    if (!this.isRunning) return;
    if (this.pollInterval !== null) clearInterval(this.pollInterval);
    this.pollInterval = null;
    for (const unlisten of this.unlistenFns.splice(0)) unlisten();
    await this.runningPoll;
    this.stopTelemetryFlushTimer();
    try {
      await this.endSession();
    } catch (error) {
      log.data.error("Failed to end session", error);
    }
    this.isRunning = false;
    log.data.info("Stopped");
  }

  // A tick that comes while the previous poll still runs is skipped.
  private tick(): void {
    if (this.runningPoll) return;
    this.runningPoll = this.poll().finally(() => {
      this.runningPoll = null;
    });
  }

  // One poll; a failure not handled at its step ends it, and the next one
  // starts afresh.
  async poll(): Promise<void> {
    try {
      await this.pollSteps();
    } catch (error) {
      log.data.error("Poll error", error);
    }
  }

  private async pollSteps(): Promise<void> {
    this.retryKeptWrites();
    const simulator = activeSimulator(await getAvailableSims().catch(() => []));
    if (simulator === null) return this.endSession();
    const session = await getSession().catch(noData);
    if (!session) return this.endSession();
    await this.refreshDetectorRole(false);
    const telemetry = await getTelemetry().catch(noData);
    const standings = await getStandings().catch(noData);
    const extras = await getExtras().catch(noData);

    if (this.open === null || this.open.key !== sessionKey(simulator, session.track.name, session.sessionType))
      await this.startNewSession(simulator, session, standings, extras, telemetry);
    await this.ensureSharedSession(session);
    const open = this.open as OpenSession | null;
    if (!open) return;
    const { coaching } = this.parts;

    if (telemetry && standings) await this.recordActivities(open, detectActivities(open, telemetry, standings, session, this.parts, this.parts.clock.now()));
    if (telemetry) this.feedLiveCoaching(telemetry);
    if (telemetry && this.isSharedStoreWriter && open.sharedSessionOwned)
      pushTelemetry(open.id, packTelemetrySample(telemetryReading(telemetry, session.flag))).catch((error) =>
        log.data.error("Failed to push telemetry", error),
      );

    // A counter below the last one seen started over: laps count from there.
    if (telemetry && telemetry.lap < this.lastLapNumber) this.lastLapNumber = telemetry.lap;
    if (telemetry && telemetry.lap > this.lastLapNumber && telemetry.lastLapTime) {
      const lapNumber = telemetry.lap - 1;
      const lapTime = telemetry.lastLapTime;
      const playerCar = standings?.drivers.find((driver) => driver.isPlayer)?.carIdx;
      const player = standings?.standings.find((standing) => standing.carIdx === playerCar);
      await this.handleLapCompleted(lapNumber, lapTime);
      if (player) {
        const fuelLapsRemaining = telemetry.fuelLiters && telemetry.fuelPerLap ? telemetry.fuelLiters / telemetry.fuelPerLap : undefined;
        coaching.onLapCompleted(lapTime, lapNumber, fuelLapsRemaining === undefined ? { position: player.position } : { position: player.position, fuelLapsRemaining });
      }
      this.lastLapNumber = telemetry.lap;
    }
    if (telemetry) reportRaceStrategy(open, session, telemetry, coaching);

    const now = this.parts.clock.now();
    if (standings && now - open.lastCompetitorUpdate > DataCollector.COMPETITOR_UPDATE_INTERVAL_MS) {
      await this.saveCompetitors(open, standings);
      open.lastCompetitorUpdate = now;
    }
  }

  // One sample a poll while the car is on track and corner coaching is on.
  private feedLiveCoaching(telemetry: LiveTelemetry): void {
    if (telemetry.inPits || telemetry.onPitRoad || !liveCoachingOn(this.parts.settings())) return;
    const sample = lapSample(telemetry);
    const clean = !telemetry.lapInvalid;
    this.parts.trackMapper.feedSample(sample, telemetry.lap, clean);
    this.parts.liveCoach.processSample(sample, telemetry.lap, clean);
  }

  private async startNewSession(
    simulator: string,
    session: LiveSession,
    standings: LiveStandings | null,
    extras: LiveExtras | null,
    telemetry: LiveTelemetry | null,
  ): Promise<void> {
    // Until the old session has ended, no new one opens.
    if (this.open) await this.endSession();
    const extrasSim = extras?.sim?.toLowerCase();
    const subsessionId = extrasSim === "iracing" || extrasSim === "i_racing" ? (extras?.subsessionId ?? null) : null;
    const now = this.parts.clock.now();
    // A run before this one (the program closed or the page reloaded in
    // the middle of the simulator's session) may have recorded the lap the
    // simulator still shows as its last.
    const earlier = await lapsRecordedEarlier(this.parts.database, { simulator, session, subsessionId, telemetry, now });
    const open = new OpenSession(simulator, session.track.name, session.sessionType, now, subsessionId, session, standings, earlier);
    this.open = open;
    this.lastLapNumber = 0;
    // A failure leaves the session open without the rest of its start; the
    // shared store gets it through the ensure step.
    await this.parts.database.createSession(sessionRecord(open, null));
    log.data.info("Session started", { track: open.track });
    this.parts.coaching.onSessionStart(open.track, open.sessionType);
    this.parts.trackMapper.startTrack(open.track, session.track.length);
    if (this.isSharedStoreWriter) {
      try {
        await this.openSharedSession(open, session);
        log.data.debug("Shared session started", { sessionId: open.id });
      } catch (error) {
        log.data.error("Failed to start shared session", error);
      }
    }
    if (standings) {
      await this.saveCompetitors(open, standings);
      open.lastCompetitorUpdate = this.parts.clock.now();
    }
  }

  private async openSharedSession(open: OpenSession, session: LiveSession): Promise<void> {
    await startActivitySession(sharedRaceSession(open, session));
    await initTelemetry(open.id);
    open.sharedSessionOwned = true;
    this.startTelemetryFlushTimer();
  }

  // An instance that gains the detector role during a session takes the
  // session over here; a failed shared start is tried again every poll.
  private async ensureSharedSession(session: LiveSession): Promise<void> {
    const open = this.open;
    if (!open || !this.isSharedStoreWriter || open.sharedSessionOwned) return;
    try {
      await this.openSharedSession(open, session);
      log.data.info("Shared session ownership acquired", { sessionId: open.id });
    } catch (error) {
      log.data.error("Failed to ensure shared session ownership", error);
    }
  }

  // A failed end update keeps the session open; the next poll with the same
  // reason tries again.
  private async endSession(): Promise<void> {
    const open = this.open;
    if (!open || open.ending) return;
    open.ending = true;
    try {
      await this.parts.database.updateSession(sessionRecord(open, this.parts.clock.now()));
    } catch (error) {
      open.ending = false;
      throw error;
    }
    log.data.info("Session ended", { totalLaps: open.lapTimes.length });
    if (open.sharedSessionOwned) {
      open.sharedSessionOwned = false;
      this.stopTelemetryFlushTimer();
      // After the session's kept lap writes, so that its laps get their own
      // files rather than incomplete ones.
      const endedAt = new Date(this.parts.clock.now()).toISOString();
      try {
        await this.sharedWrites.make({ what: "telemetry end", lapNumber: null, make: () => endTelemetry(open.id) });
        await this.sharedWrites.make({ what: "shared session end", lapNumber: null, make: () => endActivitySession(open.id, endedAt) });
        log.data.debug("Shared session ended", { sessionId: open.id });
      } catch (error) {
        log.data.error("Failed to end shared session", error);
      }
    }
    if (this.open === open) this.open = null;
  }

  private lapFromEvent(lapNumber: number, lapTime: number, sectors: readonly number[]): void {
    this.handleLapCompleted(lapNumber, lapTime, sectors).catch((error) => log.data.error("Failed to record lap", error, { lapNumber }));
  }

  // Everything that decides whether and how the lap counts happens before
  // the first wait, so the event and the poll never both handle one lap.
  async handleLapCompleted(lapNumber: number, lapTime: number, sectors: readonly number[] = []): Promise<void> {
    const open = this.open;
    // The same number again is the same lap; a lower one means the
    // simulator's counter started over under the same session, and counting
    // goes on from there.
    if (!open || open.ending || !(lapTime > 0) || lapNumber === open.lastHandledLapNumber) return;
    open.lastHandledLapNumber = lapNumber;
    // The first lap seen may be one an earlier run recorded already.
    if (open.lapTimes.length === 0 && open.lapsRecordedEarlier.has(lapNumber)) {
      log.data.info("Lap already recorded by an earlier run", { lapNumber });
      return;
    }
    open.lapTimes.push(lapTime);
    const previousBest = open.bestLapTime;
    const isPB = previousBest === null || lapTime < previousBest;
    const now = this.parts.clock.now();
    const lap = lapRecord(open.id, lapNumber, lapTime, sectors, now);

    const recorded = this.sessionWrites.make({ what: "lap row", lapNumber, make: () => this.parts.database.recordLap(lap) });
    const totals = this.parts.database
      .updateSession(sessionRecord(open, null))
      .catch((error) => log.data.error("Failed to save session totals", error, { lapNumber }));
    await recorded;
    // Only a recorded lap is the best: after a failed row the next lap is
    // measured against the laps that are kept.
    if (isPB && (open.bestLapTime === null || lapTime < open.bestLapTime)) open.bestLapTime = lapTime;
    await totals;

    if (this.isSharedStoreWriter && open.sharedSessionOwned) {
      try {
        await this.sharedWrites.make({ what: "shared lap row", lapNumber, make: () => recordSharedLap(sharedLapTime(lap, sectors)) });
      } catch (error) {
        log.data.error("Failed to save shared lap record", error);
      }
    }
    const time = formatLapTime(lapTime);
    const context: ActivityContext = {
      sessionTime: open.lastActivitySessionTime,
      playerSpeed: 0,
      playerTrackPct: 0,
      playerLap: lapNumber,
      nearbyDrivers: [],
      flag: open.lastFlag,
      timestamp: now,
    };
    if (isPB) {
      const gain = previousBest === null ? "" : ` (-${(previousBest - lapTime).toFixed(3)}s)`;
      await this.saveActivity(open, "personal_best", "info", `Personal best: ${time}${gain}`, context);
    }
    await this.saveActivity(open, "lap_completed", "info", `Lap ${lapNumber} - ${time}${isPB ? " (PB!)" : ""}`, context);
    if (this.isSharedStoreWriter && open.sharedSessionOwned) {
      try {
        const flushed = await this.sharedWrites.make({ what: "lap telemetry", lapNumber, make: () => flushLapTelemetry(open.id, lapNumber) });
        if (flushed === "written") log.data.debug("Flushed telemetry for lap", { lapNumber });
      } catch (error) {
        log.data.error("Failed to flush lap telemetry", error);
      }
    }
    log.data.debug("Lap completed", { lapNumber, lapTime: time, isPB, sectors: [...sectors] });
  }

  private async recordActivities(open: OpenSession, activities: ReturnType<typeof detectActivities>): Promise<void> {
    for (const { type, severity, description, context } of activities) await this.saveActivity(open, type, severity, description, context);
  }

  private async saveActivity(open: OpenSession, type: CollectorEventType, severity: EventSeverity, description: string, context: ActivityContext): Promise<void> {
    try {
      await this.parts.database.saveActivityEvent({
        id: crypto.randomUUID(),
        sessionId: open.id,
        lapNumber: context.playerLap,
        trackPct: context.playerTrackPct,
        eventType: type,
        severity,
        description,
        contextJson: JSON.stringify(context),
        recordedAt: this.parts.clock.now(),
      });
      log.data.debug("Activity recorded", { eventType: type, description });
    } catch (error) {
      log.data.error("Failed to save activity", error);
    }
    if (!this.isSharedStoreWriter || !open.sharedSessionOwned) return;
    try {
      await saveSharedActivity({
        sessionId: open.id,
        category: mapEventTypeToCategory(type),
        activityType: type,
        timestamp: context.timestamp,
        lap: context.playerLap,
        sessionTime: context.sessionTime,
        trackPosition: context.playerTrackPct,
        description,
        importance: mapSeverityToImportance(severity),
        involvesPlayer: true,
        data: context,
      });
    } catch (error) {
      log.data.error("Failed to save shared activity", error);
    }
  }

  // Adds a row per driver; a failure ends the poll, so the next one tries again.
  private async saveCompetitors(open: OpenSession, standings: LiveStandings): Promise<void> {
    const rows = competitorRows(standings, open.id, this.parts.clock.now());
    if (rows.length === 0) return;
    await this.parts.database.saveCompetitors(rows);
    log.data.debug("Updated competitors", { count: rows.length });
  }

  // Unless forced, at most once per check interval.
  async refreshDetectorRole(force = false): Promise<void> {
    const now = this.parts.clock.now();
    if (!force && now - this.lastDetectorRoleCheckAt < DataCollector.DETECTOR_ROLE_CHECK_INTERVAL_MS) return;
    this.lastDetectorRoleCheckAt = now;
    let role: boolean;
    try {
      role = (await isDetector()) || (await tryBecomeDetector().catch(() => false));
    } catch (error) {
      log.data.warn("Failed to refresh detector role, keeping current state", error);
      return;
    }
    if (role !== this.isSharedStoreWriter) log.data.info("Shared store detector role changed", { isSharedStoreWriter: role });
    this.isSharedStoreWriter = role;
  }

  // The kept lap writes, at most once a retry interval; a poll does not wait
  // for them.
  private retryKeptWrites(): void {
    const now = this.parts.clock.now();
    if (this.sessionWrites.size + this.sharedWrites.size === 0) return;
    if (now - this.lastKeptWritesRetryAt < DataCollector.KEPT_WRITES_RETRY_INTERVAL_MS) return;
    this.lastKeptWritesRetryAt = now;
    void this.sessionWrites.retry();
    void this.sharedWrites.retry();
  }

  private keptWritesChanged(): void {
    const laps = [...new Set([...this.sessionWrites.lapNumbers(), ...this.sharedWrites.lapNumbers()])].sort((a, b) => a - b);
    useUnsavedLaps.setState({ laps });
  }

  // Owned sessions only; the detector role plays no part.
  private startTelemetryFlushTimer(): void {
    this.stopTelemetryFlushTimer();
    this.telemetryFlushInterval = setInterval(() => void this.flushActive(), DataCollector.TELEMETRY_FLUSH_INTERVAL_MS);
  }

  private stopTelemetryFlushTimer(): void {
    if (this.telemetryFlushInterval !== null) clearInterval(this.telemetryFlushInterval);
    this.telemetryFlushInterval = null;
  }

  private async flushActive(): Promise<void> {
    const open = this.open;
    if (!open || !open.sharedSessionOwned) return;
    try {
      await flushActiveTelemetry(open.id);
    } catch (error) {
      log.data.error("Failed to flush active telemetry", error);
    }
  }
}

// The page's one collector.
export const dataCollector = new DataCollector();
