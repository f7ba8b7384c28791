// The live corner coach: short rule-based callouts corner by corner, without
// asking the language model. After each corner of a learned track it compares
// what the driver did (speed at the brake point, minimum speed, exit speed,
// where the throttle came back, a hard brake stab, likely wheelspin) with the
// corner's reference and speaks the first rule that fires, at most one
// callout every three seconds and six a lap. The reference starts as the
// track map's and becomes the driver's own moving average after three
// passes. The live data collector calls `processSample` once per poll with
// the samples it gives the track mapper; one instance, `liveCoach`, lives as
// long as the page.

import { log } from "../lib/logger";
import { type CornerDeltas, selectFeedback } from "./cornerFeedbackRules";
import { isInCornerZone, isPastPoint, trackPctDistance } from "./cornerZone";
import type { BaselineQuality, BaselineStatus, BaselineStatusProvider } from "./baselineStatus";
import {
  type CornerFeedback,
  type FeedbackCategory,
  type FeedbackUrgency,
  LIVE_COACH_DEFAULTS,
  type LapFeedbackSummary,
  type LiveCoachConfig,
  type ProblemCorner,
} from "./liveCoachRecords";
import { mean } from "./statistics";
import { type TrackMapper, trackMapper } from "./trackMapper";
import type { LapSample, TrackCorner } from "./trackRecords";

export const MAX_HISTORY = 200;
export const MIN_SAMPLES_FOR_INTERNAL = 3;
export const RECENT_VALIDITY_WINDOW = 8;

const FEEDBACK_ENTRIES_PER_LAP = 20;
const REDUCED_CONFIDENCE_INVALID_RATIO = 0.4;

export const PROBLEM_SUGGESTIONS: Record<ProblemCorner["category"], string> = {
  apex: "Try carrying more speed through corner — brake later or lighter",
  throttle: "Focus on earlier and smoother throttle application on exit",
  braking: "Adjust brake point — you may be braking too early or too late",
  general: "Review technique for this corner",
};

export type SpeakFn = (message: string, urgency: FeedbackUrgency) => void;

type CornerPhase = "approaching" | "braking" | "apex" | "exit" | "done";

interface CornerState {
  phase: CornerPhase;
  feedbackGiven: boolean;
  brakeSpeed: number;
  minSpeed: number;
  exitSpeed: number;
  throttleApplicationPct: number | null;
  prevBrake: number;
  hardBrakeDetected: boolean;
  wheelspinLikely: boolean;
}

interface CornerReference {
  samples: number;
  brakeSpeed: number;
  apexSpeed: number;
  exitSpeed: number;
  throttlePoint: number;
}

const newCornerState = (): CornerState => ({
  phase: "approaching",
  feedbackGiven: false,
  brakeSpeed: 0,
  minSpeed: Infinity,
  exitSpeed: 0,
  throttleApplicationPct: null,
  prevBrake: 0,
  hardBrakeDetected: false,
  wheelspinLikely: false,
});

const BRAKE_ON = 0.08;
const HARD_BRAKE = 0.8;
const HARD_BRAKE_FROM = 0.1;
const APEX_THROTTLE = 0.3;
const APEX_BRAKE_OFF = 0.05;
const THROTTLE_POINT = 0.5;
const EXIT_THROTTLE = 0.7;
const FULL_THROTTLE = 0.9;
const WHEELSPIN_LAT_G = 1.5;
const WHEELSPIN_SPEED_MARGIN = 20;
const MOVING_AVERAGE_KEEP = 0.7;

function compact(message: string, maxWords: number): string {
  const words = message.replace(/\s+/g, " ").trim().split(" ");
  return words.length > maxWords ? `${words.slice(0, maxWords).join(" ")}...` : words.join(" ");
}

export interface LiveCoachOptions {
  mapper?: TrackMapper;
  // Uniform in [0, 1); decides whether praise is considered for a corner.
  random?: () => number;
}

export class LiveCoach implements BaselineStatusProvider {
  private config: LiveCoachConfig = { ...LIVE_COACH_DEFAULTS };
  private speakFn: SpeakFn | null = null;
  private isRunning = false;
  private cornerStates = new Map<number, CornerState>();
  private currentLap = 0;
  private lastFeedbackTime = 0;
  private currentLapFeedback: CornerFeedback[] = [];
  private feedbackHistory: CornerFeedback[] = [];
  private historicalCornerRefs = new Map<number, CornerReference>();
  private currentLapHasInvalidData = false;
  private recentLapValidityWindow: boolean[] = [];
  private readonly mapper: TrackMapper;
  private readonly random: () => number;

  constructor(options: LiveCoachOptions = {}) {
    this.mapper = options.mapper ?? trackMapper;
    this.random = options.random ?? Math.random;
  }

  // Forgets the learned references and the lap validity window; the feedback
  // history and, without a new configuration, the configuration stay.
  start(speakFn: SpeakFn, config?: Partial<LiveCoachConfig>): void {
    this.speakFn = speakFn;
    this.isRunning = true;
    this.cornerStates.clear();
    this.historicalCornerRefs.clear();
    this.recentLapValidityWindow = [];
    this.currentLap = 0;
    this.lastFeedbackTime = 0;
    this.currentLapFeedback = [];
    this.currentLapHasInvalidData = false;
    if (config) this.config = { ...LIVE_COACH_DEFAULTS, ...config };
    log.coaching.info("LiveCoach started", { config: this.config });
  }

  stop(): void {
    this.isRunning = false;
    this.speakFn = null;
    this.cornerStates.clear();
    log.coaching.info("LiveCoach stopped");
  }

  updateConfig(partial: Partial<LiveCoachConfig>): void {
    this.config = { ...this.config, ...partial };
  }

  isActive(): boolean {
    return this.isRunning && this.mapper.isTrackLearned();
  }

  // One poll of the player's car; nothing happens before the track is learned.
  processSample(sample: LapSample, lapNumber: number, valid = true): void {
    if (!this.isActive()) return;
    if (lapNumber !== this.currentLap) this.onNewLap(lapNumber);
    if (!valid) this.currentLapHasInvalidData = true;
    for (const corner of this.mapper.getCorners()) this.processCorner(corner, sample);
  }

  getCurrentLapFeedback(): CornerFeedback[] {
    return this.currentLapFeedback.slice();
  }

  getFeedbackHistory(): CornerFeedback[] {
    return this.feedbackHistory.slice();
  }

  private onNewLap(lap: number): void {
    if (this.currentLap > 0) {
      this.recentLapValidityWindow = [...this.recentLapValidityWindow, !this.currentLapHasInvalidData].slice(-RECENT_VALIDITY_WINDOW);
      this.feedbackHistory = [...this.feedbackHistory, ...this.currentLapFeedback].slice(-MAX_HISTORY);
    }
    this.currentLap = lap;
    this.cornerStates.clear();
    this.currentLapFeedback = [];
    this.currentLapHasInvalidData = false;
  }

  private processCorner(corner: TrackCorner, sample: LapSample): void {
    let state = this.cornerStates.get(corner.number);
    if (state === undefined) {
      state = newCornerState();
      this.cornerStates.set(corner.number, state);
    }
    if (state.feedbackGiven && state.phase === "done") return;
    if (!isInCornerZone(sample.trackPct, corner)) return;
    const speed = sample.speedKph;
    switch (state.phase) {
      case "approaching":
        state.brakeSpeed = speed;
        if (sample.brake > BRAKE_ON) {
          state.phase = "braking";
          state.brakeSpeed = speed;
          if (sample.brake > HARD_BRAKE && state.prevBrake < HARD_BRAKE_FROM) state.hardBrakeDetected = true;
        }
        state.prevBrake = sample.brake;
        break;
      case "braking":
        state.minSpeed = Math.min(state.minSpeed, speed);
        state.prevBrake = sample.brake;
        if (isPastPoint(sample.trackPct, corner.apexPct, corner) || (sample.throttle > APEX_THROTTLE && sample.brake < APEX_BRAKE_OFF))
          state.phase = "apex";
        break;
      case "apex":
        state.minSpeed = Math.min(state.minSpeed, speed);
        if (state.throttleApplicationPct === null && sample.throttle > THROTTLE_POINT) state.throttleApplicationPct = sample.trackPct;
        if (sample.throttle > EXIT_THROTTLE) {
          state.phase = "exit";
          state.exitSpeed = speed;
        }
        break;
      case "exit":
        // Until full throttle inside the zone the corner is not judged.
        if (sample.throttle > FULL_THROTTLE) {
          state.exitSpeed = speed;
          if (Math.abs(sample.latG) > WHEELSPIN_LAT_G && speed < state.minSpeed + WHEELSPIN_SPEED_MARGIN) state.wheelspinLikely = true;
          if (!state.feedbackGiven) this.evaluateCorner(corner, state);
          state.phase = "done";
        }
        break;
      case "done":
        break;
    }
  }

  private getInternalReference(corner: TrackCorner): CornerReference {
    const own = this.historicalCornerRefs.get(corner.number);
    if (own !== undefined && own.samples >= MIN_SAMPLES_FOR_INTERNAL) return own;
    return {
      samples: 0,
      brakeSpeed: corner.refBrakeSpeed,
      apexSpeed: corner.refApexSpeed,
      exitSpeed: corner.refExitSpeed,
      throttlePoint: corner.refThrottlePoint,
    };
  }

  private evaluateCorner(corner: TrackCorner, state: CornerState): void {
    state.feedbackGiven = true;
    const reference = this.getInternalReference(corner);
    const deltas: CornerDeltas = {
      apex: state.minSpeed - reference.apexSpeed,
      exit: state.exitSpeed - reference.exitSpeed,
      brake: state.brakeSpeed - reference.brakeSpeed,
      throttle: state.throttleApplicationPct === null ? null : trackPctDistance(state.throttleApplicationPct, reference.throttlePoint),
      hardBrake: state.hardBrakeDetected,
      wheelspin: state.wheelspinLikely,
    };
    const selected = selectFeedback(corner.label, deltas, this.config, this.random);
    if (selected !== null) this.speak({ ...selected, corner, timestamp: Date.now() });
    this.updateHistoricalReference(corner.number, state);
  }

  private updateHistoricalReference(cornerNumber: number, state: CornerState): void {
    if (state.minSpeed === Infinity || state.exitSpeed <= 0 || state.brakeSpeed <= 0 || state.throttleApplicationPct === null) return;
    const old = this.historicalCornerRefs.get(cornerNumber);
    if (old === undefined) {
      this.historicalCornerRefs.set(cornerNumber, {
        samples: 1,
        brakeSpeed: state.brakeSpeed,
        apexSpeed: state.minSpeed,
        exitSpeed: state.exitSpeed,
        throttlePoint: state.throttleApplicationPct,
      });
      return;
    }
    const blend = (previous: number, next: number) => MOVING_AVERAGE_KEEP * previous + (1 - MOVING_AVERAGE_KEEP) * next;
    old.samples += 1;
    old.brakeSpeed = blend(old.brakeSpeed, state.brakeSpeed);
    old.apexSpeed = blend(old.apexSpeed, state.minSpeed);
    old.exitSpeed = blend(old.exitSpeed, state.exitSpeed);
    old.throttlePoint = blend(old.throttlePoint, state.throttleApplicationPct);
  }

  // Dropped feedback is recorded nowhere.
  private speak(feedback: CornerFeedback): void {
    const now = Date.now();
    if (now - this.lastFeedbackTime < this.config.minFeedbackGap) return;
    if (this.currentLapFeedback.length >= this.config.maxFeedbackPerLap) return;
    this.lastFeedbackTime = now;
    const message = compact(feedback.message, this.config.maxWordsPerMessage);
    this.currentLapFeedback.push({ ...feedback, message });
    log.coaching.debug("LiveCoach feedback", {
      corner: feedback.corner.label,
      message,
      category: feedback.category,
      urgency: feedback.urgency,
      delta: feedback.delta,
    });
    this.speakFn?.(message, feedback.urgency);
  }

  // Corners with at least two corrections (or slow info calls) over the last
  // laps' history, most frequent first.
  getProblemCorners(lastNLaps = 5): ProblemCorner[] {
    const entries = this.feedbackHistory
      .slice(-FEEDBACK_ENTRIES_PER_LAP * lastNLaps)
      .filter((entry) => entry.urgency === "correction" || (entry.urgency === "info" && entry.delta < 0));
    const groups = new Map<string, CornerFeedback[]>();
    for (const entry of entries) {
      const group = groups.get(entry.corner.label);
      if (group) group.push(entry);
      else groups.set(entry.corner.label, [entry]);
    }
    const problems: ProblemCorner[] = [];
    for (const [corner, group] of groups) {
      if (group.length < 2) continue;
      const category = mostFrequentCategory(group);
      problems.push({
        corner,
        avgDelta: Math.round(mean(group.map((entry) => entry.delta))),
        occurrences: group.length,
        category,
        suggestion: PROBLEM_SUGGESTIONS[category],
      });
    }
    return problems.sort((a, b) => b.occurrences - a.occurrences);
  }

  getLapSummary(): LapFeedbackSummary {
    const corrections = this.currentLapFeedback.filter((entry) => entry.urgency === "correction" || entry.urgency === "info");
    const praises = this.currentLapFeedback.filter((entry) => entry.urgency === "praise");
    const extreme = (list: CornerFeedback[], pick: (a: number, b: number) => boolean) =>
      list.reduce<CornerFeedback | null>((chosen, entry) => (chosen === null || pick(entry.delta, chosen.delta) ? entry : chosen), null);
    return {
      cornersFeedback: this.currentLapFeedback.length,
      corrections: corrections.length,
      praises: praises.length,
      worstCorner: extreme(corrections, (a, b) => a < b)?.corner.label ?? null,
      bestCorner: extreme(praises, (a, b) => a > b)?.corner.label ?? null,
    };
  }

  getBaselineStatus(): BaselineStatus {
    const laps = [...this.recentLapValidityWindow, ...(this.currentLap > 0 ? [!this.currentLapHasInvalidData] : [])].slice(
      -RECENT_VALIDITY_WINDOW,
    );
    const invalid = laps.filter((valid) => !valid).length;
    const recentInvalidLapRatio = laps.length === 0 ? 0 : invalid / laps.length;
    const reduced = recentInvalidLapRatio >= REDUCED_CONFIDENCE_INVALID_RATIO;
    const common = {
      confidence: reduced ? ("reduced" as const) : ("normal" as const),
      minSamplesForInternal: MIN_SAMPLES_FOR_INTERNAL,
      recentLapsAnalyzed: laps.length,
      recentInvalidLapRatio,
    };
    const references = [...this.historicalCornerRefs.values()];
    if (references.length === 0)
      return { ...common, quality: "warming_up", reason: reduced ? "invalid_lap_data" : "insufficient_history", trackedCorners: 0, averageSamples: 0 };
    const averageSamples = mean(references.map((reference) => reference.samples));
    let quality: BaselineQuality =
      averageSamples >= 2 * MIN_SAMPLES_FOR_INTERNAL ? "stable" : averageSamples >= MIN_SAMPLES_FOR_INTERNAL ? "building" : "warming_up";
    if (reduced) quality = quality === "stable" ? "building" : "warming_up";
    const reasons = { stable: "stable_history", building: "building_history", warming_up: "insufficient_history" } as const;
    return { ...common, quality, reason: reduced ? "invalid_lap_data" : reasons[quality], trackedCorners: references.length, averageSamples };
  }
}

// The first seen among equally frequent categories.
function mostFrequentCategory(group: readonly CornerFeedback[]): FeedbackCategory {
  const counts = new Map<FeedbackCategory, number>();
  for (const entry of group) counts.set(entry.category, (counts.get(entry.category) ?? 0) + 1);
  let chosen = group[0].category;
  for (const [category, count] of counts) if (count > (counts.get(chosen) ?? 0)) chosen = category;
  return chosen;
}

// The page's one live corner coach.
export const liveCoach = new LiveCoach();
