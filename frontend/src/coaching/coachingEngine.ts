// The coaching engine turns race events into short coaching requests to the
// assistant. The live data collector calls one hook per event it detects; the
// engine ranks each event, lets it through or drops it by coaching level,
// driver workload, per-type interval and a short dedupe window, keeps at most
// five waiting and sends them one at a time, highest priority first, at
// least four seconds apart. Lap and strategy events at the levels medium and
// above carry a section of enrichment data. One instance, `coachingEngine`,
// lives as long as the page; nothing is kept on disk.

import { log } from "../lib/logger";
import type { CoachingLevel } from "../stores/settingsStore";
import { formatEnrichment, gatherEnrichmentData } from "./coachingEnrichment";
import {
  type CoachingEvent,
  type CoachingEventContext,
  type CoachingPolicy,
  type CoachingPriority,
  DEFAULT_COACHING_POLICY,
  LEVEL_MIN_PRIORITY,
  MAX_QUEUED_EVENTS,
  MESSAGE_SPACING_MS,
  PRIORITY_RANK,
  type RecommendationMeta,
  buildRecommendationMeta,
  isEnrichedType,
  minIntervalOf,
} from "./coachingEvents";
import { buildPrompt } from "./coachingPrompts";
import { DedupeCache } from "./dedupeCache";
import { buildDedupeKey } from "./dedupeKey";
import { formatLapTime } from "../lib/formatLapTime";
import { isPresent } from "./numberText";
import { mean, populationStdDev } from "./statistics";

export type CoachingSendFn = (message: string, meta: RecommendationMeta) => Promise<unknown>;

export type RaceMilestone = "halfway_point" | "final_laps";

const INCIDENT_WINDOW_MS = 120000;
const GAP_CHANGE_SECONDS = 0.5;
const CAR_BEHIND_ALERT_SECONDS = 2;

export function isHighWorkloadMoment(priority: CoachingPriority, context: CoachingEventContext, policy: CoachingPolicy): boolean {
  if (priority === "important" || priority === "critical") return false;
  if (context.extra?.highWorkload === true) return true;
  const flag = typeof context.flag === "string" ? context.flag.toLowerCase() : "";
  if (flag === "yellow" || flag === "fullcourseyellow") return true;
  const speed = isPresent(context.speed) ? context.speed : 0;
  if (speed < policy.highWorkloadSpeedThresholdKph) return false;
  const close = (gap: unknown) => isPresent(gap) && gap <= policy.highWorkloadGapThresholdSeconds;
  return close(context.gapAhead) || close(context.gapBehind);
}

const rankOf = (event: CoachingEvent) => PRIORITY_RANK[event.priority];

// The queued event of the lowest priority, or of the highest; the earliest
// queued among equals either way.
function indexOfRank(queue: readonly CoachingEvent[], pick: "lowest" | "highest"): number {
  let chosen = 0;
  for (let i = 1; i < queue.length; i++) {
    const better = pick === "lowest" ? rankOf(queue[i]) < rankOf(queue[chosen]) : rankOf(queue[i]) > rankOf(queue[chosen]);
    if (better) chosen = i;
  }
  return chosen;
}

export class CoachingEngine {
  private level: CoachingLevel = "medium";
  private sendFn: CoachingSendFn | null = null;
  private isRunning = false;
  // Counts the starts and stops, so that work begun in one run knows it ended.
  private run = 0;
  private queue: CoachingEvent[] = [];
  private processing = false;
  private lastMessageTime = 0;
  private processTimeout: ReturnType<typeof setTimeout> | null = null;
  private lastEventTime = new Map<string, number>();
  private policyConfig: CoachingPolicy = { ...DEFAULT_COACHING_POLICY };
  private readonly dedupeCache = new DedupeCache(DEFAULT_COACHING_POLICY.dedupeWindowMs);
  private lapHistory: number[] = [];
  private bestLapTime: number | null = null;
  private lastGapAhead: number | null = null;
  private lastGapBehind: number | null = null;
  private recentIncidentTimes: number[] = [];

  start(sendFn: CoachingSendFn, level: CoachingLevel = "medium"): void {
    this.sendFn = sendFn;
    this.level = level;
    this.isRunning = true;
    this.run++;
    this.queue = [];
    this.resetRaceHistory();
    this.dedupeCache.clear();
    this.lastMessageTime = 0;
    log.coaching.info("Started", { level });
  }

  stop(): void {
    this.isRunning = false;
    this.run++;
    this.sendFn = null;
    this.queue = [];
    if (this.processTimeout !== null) clearTimeout(this.processTimeout);
    this.processTimeout = null;
    log.coaching.info("Stopped");
  }

  setLevel(level: CoachingLevel): void {
    const prev = this.level;
    this.level = level;
    if (prev !== level) log.coaching.info("Level changed", { prev, level });
  }

  getLevel(): CoachingLevel {
    return this.level;
  }

  isActive(): boolean {
    return this.isRunning;
  }

  setPolicyConfig(partial: Partial<CoachingPolicy>): void {
    this.policyConfig = { ...this.policyConfig, ...partial };
    this.dedupeCache.setWindowMs(this.policyConfig.dedupeWindowMs);
  }

  // The admission pipeline; a dropped event leaves no trace but the log lines named here.
  emit(event: CoachingEvent): void {
    if (!this.isRunning || this.level === "off") return;
    const minimum = LEVEL_MIN_PRIORITY[this.level];
    if (minimum === null || PRIORITY_RANK[event.priority] < PRIORITY_RANK[minimum]) return;
    const { type, priority } = event;
    if (isHighWorkloadMoment(priority, event.context, this.policyConfig)) {
      log.coaching.debug("Suppressed coaching event in high workload moment", { type, priority });
      return;
    }
    const now = Date.now();
    if (now - (this.lastEventTime.get(type) ?? 0) < minIntervalOf(type)) return;
    const dedupeKey = buildDedupeKey(event);
    if (priority !== "critical" && this.dedupeCache.hasRecent(dedupeKey, now)) {
      log.coaching.debug("Suppressed duplicate coaching event", { type, priority, dedupeKey });
      return;
    }
    if (this.queue.some((queued) => queued.dedupeKey === dedupeKey)) return;
    // A full queue makes room by dropping its lowest event, but never one that
    // outranks the newcomer: five waiting criticals are not pushed out by a
    // routine lap note. Such a newcomer is refused before it is marked, so the
    // same news may come again once there is room.
    let evict: number | null = null;
    if (this.queue.length >= MAX_QUEUED_EVENTS) {
      evict = indexOfRank(this.queue, "lowest");
      if (rankOf(this.queue[evict]) > PRIORITY_RANK[priority]) {
        log.coaching.debug("Dropped coaching event: queue full of higher priority events", { type, priority });
        return;
      }
    }
    this.lastEventTime.set(type, now);
    this.dedupeCache.mark(dedupeKey, now);
    event.dedupeKey = dedupeKey;
    if (evict !== null) this.queue.splice(evict, 1);
    this.queue.push(event);
    this.scheduleProcess();
  }

  private scheduleProcess(): void {
    if (this.processTimeout !== null) return;
    const delay = Math.max(0, MESSAGE_SPACING_MS - (Date.now() - this.lastMessageTime));
    this.processTimeout = setTimeout(() => {
      this.processTimeout = null;
      void this.processQueue();
    }, delay);
  }

  private async processQueue(): Promise<void> {
    const sendFn = this.sendFn;
    if (this.processing || !sendFn || this.queue.length === 0) return;
    const runOf = this.run;
    this.processing = true;
    try {
      const [event] = this.queue.splice(indexOfRank(this.queue, "highest"), 1);
      let enrichment = "";
      if (this.level !== "off" && this.level !== "low" && isEnrichedType(event.type)) {
        enrichment = formatEnrichment(await gatherEnrichmentData(this.level));
        // A stop during the wait ends this run: its event is not sent, neither
        // through the old sender nor through that of a run started since.
        if (runOf !== this.run) return;
      }
      const prompt = buildPrompt(event);
      const message = enrichment ? [prompt, "", "--- ENRICHED DATA ---", enrichment].join("\n") : prompt;
      const meta = buildRecommendationMeta(event);
      log.coaching.debug("Sending", { type: event.type, priority: event.priority, enriched: enrichment !== "" });
      this.lastMessageTime = Date.now();
      await sendFn(message, meta);
    } catch (error) {
      log.coaching.error("Failed to send coaching message", error);
    } finally {
      this.processing = false;
      if (this.queue.length > 0) this.scheduleProcess();
    }
  }

  private resetRaceHistory(): void {
    this.lapHistory = [];
    this.recentIncidentTimes = [];
    this.bestLapTime = null;
    this.lastGapAhead = null;
    this.lastGapBehind = null;
    this.lastEventTime.clear();
  }

  private raise(type: string, priority: CoachingPriority, description: string, context: CoachingEventContext, extra: CoachingEventContext): void {
    this.emit({ type, priority, description, context: { ...context, ...extra }, timestamp: Date.now() });
  }

  // ---- Hooks called by the live data collector. Times are seconds,
  // temperatures degrees Celsius; each hook's `extra` is merged over the
  // context keys it sets itself, the caller's keys winning.

  onLapCompleted(lapTime: number, lapNumber: number, extra: CoachingEventContext = {}): void {
    this.lapHistory.push(lapTime);
    const isNewBest = this.bestLapTime === null || lapTime < this.bestLapTime;
    if (isNewBest) this.bestLapTime = lapTime;
    const best = this.bestLapTime as number;
    const delta = lapTime - best;
    const recentLaps = this.lapHistory.slice(-5);
    // Only the last five laps are ever read.
    if (this.lapHistory.length > 5) this.lapHistory = recentLaps.slice();
    const lap = lapNumber;
    if (isNewBest && this.lapHistory.length > 1) {
      this.raise("personal_best", "notable", `Personal best! ${formatLapTime(lapTime)}`, { lap, lastLapTime: lapTime, bestLapTime: lapTime, delta: 0, recentLaps }, extra);
    } else {
      this.raise(
        "lap_completed",
        "routine",
        `Lap ${lapNumber}: ${formatLapTime(lapTime)} (Δ${delta >= 0 ? "+" : ""}${delta.toFixed(3)})`,
        { lap, lastLapTime: lapTime, bestLapTime: best, delta, recentLaps },
        extra,
      );
    }
    if (recentLaps.length < 3) return;
    const average = mean(recentLaps);
    const stdDev = populationStdDev(recentLaps);
    if (stdDev > 1.5)
      this.raise(
        "consistency_change",
        "routine",
        `Lap times are inconsistent (±${stdDev.toFixed(1)}s variation)`,
        { lap, recentLaps, extra: { stdDev, average } },
        extra,
      );
    const paceDrop = average - best;
    if (paceDrop > 1.0)
      this.raise(
        "consistency_change",
        paceDrop > 1.8 ? "important" : "notable",
        `Pace drop trend: recent laps are +${paceDrop.toFixed(2)}s off best`,
        { lap, recentLaps, bestLapTime: best, extra: { paceDrop, average, trend: "pace_drop" } },
        extra,
      );
  }

  // Each car's reference gap moves only when an event is raised, so a slow
  // drift adds up until it is worth a call.
  onGapChange(gapAhead: number | null, gapBehind: number | null, extra: CoachingEventContext = {}): void {
    if (isPresent(gapAhead)) {
      if (this.lastGapAhead === null) {
        this.lastGapAhead = gapAhead;
      } else {
        const previousGap = this.lastGapAhead;
        const change = gapAhead - previousGap;
        const context = { gapAhead, extra: { previousGap, delta: change } };
        if (change < -GAP_CHANGE_SECONDS) {
          this.raise("gap_closing", "routine", `Gap to car ahead closed: ${gapAhead.toFixed(1)}s (was ${previousGap.toFixed(1)}s)`, context, extra);
          this.lastGapAhead = gapAhead;
        } else if (change > GAP_CHANGE_SECONDS) {
          this.raise("gap_opening", "routine", `Gap to car ahead opening: ${gapAhead.toFixed(1)}s (was ${previousGap.toFixed(1)}s)`, context, extra);
          this.lastGapAhead = gapAhead;
        }
      }
    }
    if (isPresent(gapBehind)) {
      if (this.lastGapBehind === null) {
        this.lastGapBehind = gapBehind;
      } else {
        const previousGap = this.lastGapBehind;
        const change = gapBehind - previousGap;
        if (change < -GAP_CHANGE_SECONDS && gapBehind < CAR_BEHIND_ALERT_SECONDS) {
          this.raise(
            "gap_closing",
            "notable",
            `Car behind closing in: ${gapBehind.toFixed(1)}s gap`,
            { gapBehind, extra: { previousGap, delta: change } },
            extra,
          );
          this.lastGapBehind = gapBehind;
        }
      }
    }
  }

  onIncident(incidentDelta: number, totalIncidents: number, incidentLimit: number, extra: CoachingEventContext = {}): void {
    const now = Date.now();
    this.recentIncidentTimes = this.recentIncidentTimes.filter((at) => now - at < INCIDENT_WINDOW_MS);
    this.recentIncidentTimes.push(now);
    const count = this.recentIncidentTimes.length;
    const remaining = incidentLimit > 0 ? incidentLimit - totalIncidents : Infinity;
    const repeated = count >= 3;
    const priority: CoachingPriority =
      incidentDelta >= 4 || remaining <= 4 ? "critical" : repeated || incidentDelta >= 2 ? "important" : "notable";
    const description = repeated
      ? `Repeated incidents detected: +${incidentDelta}x (${count} incidents in 2m)`
      : `+${incidentDelta}x incident (${totalIncidents}/${incidentLimit > 0 ? incidentLimit : "∞"})`;
    this.emit({
      type: "incident",
      priority,
      description,
      context: {
        incidentDelta,
        totalIncidents,
        incidentLimit,
        extra: { remaining, repeatedUnsafeBehavior: repeated, incidentsInTwoMinutes: count },
        ...extra,
      },
      timestamp: now,
    });
  }

  onPitWindowOpen(lapsRemaining: number, fuelLapsRemaining: number, extra: CoachingEventContext = {}): void {
    this.raise(
      "pit_window_open",
      lapsRemaining - fuelLapsRemaining > 2 ? "important" : "notable",
      `Pit window open: ${lapsRemaining} laps remaining, fuel for ~${fuelLapsRemaining.toFixed(1)} laps`,
      { lapsRemaining, fuelLapsRemaining },
      extra,
    );
  }

  onOvertake(driverName: string, position: number, extra: CoachingEventContext = {}): void {
    this.raise("overtake", "routine", `Overtook ${driverName}, now P${position}`, { position, driverName }, extra);
  }

  onPositionLost(driverName: string, position: number, extra: CoachingEventContext = {}): void {
    this.raise("position_lost", "notable", `Lost position to ${driverName}, now P${position}`, { position, driverName }, extra);
  }

  onSpin(extra: CoachingEventContext = {}): void {
    this.raise("spin", "important", "Spin detected", {}, extra);
  }

  // Exact comparison: an all-capitals YELLOW is routine.
  onFlagChange(flag: string, extra: CoachingEventContext = {}): void {
    const yellow = flag === "yellow" || flag === "Yellow" || flag === "fullCourseYellow";
    this.raise("flag_change", yellow ? "important" : "routine", `Flag: ${flag}`, { flag }, extra);
  }

  onRainChange(ambientTemp: number, trackTemp: number, extra: CoachingEventContext = {}): void {
    this.raise(
      "rain_change",
      "notable",
      `Weather shift: ambient ${ambientTemp.toFixed(1)}°C, track ${trackTemp.toFixed(1)}°C`,
      { extra: { ambientTemp, trackTemp } },
      extra,
    );
  }

  onFuelCritical(fuelLapsRemaining: number, extra: CoachingEventContext = {}): void {
    this.raise("fuel_critical", "critical", `Fuel critical: ~${fuelLapsRemaining.toFixed(1)} laps remaining`, { fuelLapsRemaining }, extra);
  }

  onPitEntry(extra: CoachingEventContext = {}): void {
    this.raise("pit_entry", "notable", "Entering pit lane", {}, extra);
  }

  onPitExit(extra: CoachingEventContext = {}): void {
    this.raise("pit_exit", "notable", "Exiting pit lane", {}, extra);
  }

  // A new racing session's history; the queue, the dedupe cache, the send
  // spacing and the level carry over.
  onSessionStart(track: string, sessionType: string, extra: CoachingEventContext = {}): void {
    this.resetRaceHistory();
    this.raise("session_start", "notable", `Session started: ${sessionType} at ${track}`, { track, sessionType }, extra);
  }

  onRaceMilestone(type: RaceMilestone, lapsRemaining: number, extra: CoachingEventContext = {}): void {
    const description = type === "halfway_point" ? `Halfway point — ${lapsRemaining} laps to go` : `Final ${lapsRemaining} laps!`;
    this.raise(type, type === "final_laps" ? "important" : "notable", description, { lapsRemaining }, extra);
  }
}

// The page's one coaching engine.
export const coachingEngine = new CoachingEngine();
