// What travels through the coaching engine: the event record, its priorities
// and the per-type table that decides how often an event may pass, how sure
// the engine is of it and whether it carries the enrichment section.

import type { CoachingLevel } from "../stores/settingsStore";

export type CoachingPriority = "routine" | "notable" | "important" | "critical";

export const PRIORITY_RANK: Record<CoachingPriority, number> = { routine: 0, notable: 1, important: 2, critical: 3 };

// The lowest priority each level lets through; "off" lets nothing through.
export const LEVEL_MIN_PRIORITY: Record<CoachingLevel, CoachingPriority | null> = {
  off: null,
  low: "important",
  medium: "routine",
  high: "routine",
  live: "routine",
};

export const COACHING_LEVEL_LABELS: Record<CoachingLevel, string> = {
  off: "Off",
  low: "Spotter+",
  medium: "Race Engineer",
  high: "Full Engineer",
  live: "Live Coach",
};

export interface CoachingEventExtra {
  stdDev?: number;
  average?: number;
  paceDrop?: number;
  trend?: string;
  previousGap?: number;
  delta?: number;
  remaining?: number;
  repeatedUnsafeBehavior?: boolean;
  incidentsInTwoMinutes?: number;
  ambientTemp?: number;
  trackTemp?: number;
  highWorkload?: boolean;
  [key: string]: unknown;
}

// Optional facts of an event; a hook's caller may add any of them (and more).
export interface CoachingEventContext {
  lap?: number;
  lastLapTime?: number;
  bestLapTime?: number;
  delta?: number;
  recentLaps?: number[];
  position?: number;
  gapAhead?: number | null;
  gapBehind?: number | null;
  driverName?: string;
  incidentDelta?: number;
  totalIncidents?: number;
  incidentLimit?: number;
  fuel?: number;
  fuelPerLap?: number;
  fuelLapsRemaining?: number;
  lapsRemaining?: number;
  flag?: string;
  track?: string;
  sessionType?: string;
  trackPct?: number;
  speed?: number;
  extra?: CoachingEventExtra;
  [key: string]: unknown;
}

export interface CoachingEvent {
  type: string;
  description: string;
  priority: CoachingPriority;
  context: CoachingEventContext;
  timestamp: number;
  dedupeKey?: string;
}

export interface RecommendationMeta {
  eventType: string;
  priority: CoachingPriority;
  confidence: number;
  reason: string;
}

export interface CoachingPolicy {
  dedupeWindowMs: number;
  highWorkloadSpeedThresholdKph: number;
  highWorkloadGapThresholdSeconds: number;
}

export const DEFAULT_COACHING_POLICY: CoachingPolicy = {
  dedupeWindowMs: 20000,
  highWorkloadSpeedThresholdKph: 170,
  highWorkloadGapThresholdSeconds: 1.2,
};

export const MAX_QUEUED_EVENTS = 5;
export const MESSAGE_SPACING_MS = 4000;

interface EventTypeRule {
  minIntervalMs: number;
  confidence: number | ((event: CoachingEvent) => number);
  reason: string;
  enriched: boolean;
}

const rule = (minIntervalMs: number, confidence: EventTypeRule["confidence"], reason: string, enriched = false): EventTypeRule => ({
  minIntervalMs,
  confidence,
  reason,
  enriched,
});

const EVENT_TYPE_RULES: Record<string, EventTypeRule> = {
  lap_completed: rule(3000, 0.86, "validated_lap_metrics", true),
  personal_best: rule(3000, 0.86, "validated_lap_metrics", true),
  consistency_change: rule(30000, (event) => ((event.context.extra?.stdDev ?? 0) > 0.8 ? 0.8 : 0.72), "lap_time_variance_trend", true),
  gap_closing: rule(15000, 0.81, "gap_delta_trend", true),
  gap_opening: rule(15000, 0.81, "gap_delta_trend", true),
  overtake: rule(5000, 0.87, "position_change_detected"),
  position_lost: rule(5000, 0.87, "position_change_detected"),
  pit_window_open: rule(60000, 0.83, "pit_window_triggered", true),
  pit_entry: rule(0, 0.88, "pit_state_change"),
  pit_exit: rule(0, 0.88, "pit_state_change"),
  incident: rule(5000, 0.9, "incident_delta_detected"),
  fuel_critical: rule(30000, 0.95, "fuel_laps_remaining_low"),
  spin: rule(10000, 0.92, "spin_event_detected"),
  flag_change: rule(5000, 0.9, "flag_state_change"),
  rain_change: rule(30000, 0.84, "weather_state_change"),
  session_start: rule(0, 0.78, "session_milestone"),
  halfway_point: rule(0, 0.78, "session_milestone", true),
  final_laps: rule(30000, 0.78, "session_milestone", true),
};

// Any type outside the table.
const OTHER_EVENT_RULE = rule(5000, 0.74, "event_pattern");

function ruleOf(type: string): EventTypeRule {
  return Object.hasOwn(EVENT_TYPE_RULES, type) ? EVENT_TYPE_RULES[type] : OTHER_EVENT_RULE;
}

export const ENRICHED_EVENT_TYPES: readonly string[] = Object.keys(EVENT_TYPE_RULES).filter((type) => EVENT_TYPE_RULES[type].enriched);

export function minIntervalOf(type: string): number {
  return ruleOf(type).minIntervalMs;
}

export function isEnrichedType(type: string): boolean {
  return ruleOf(type).enriched;
}

export function buildRecommendationMeta(event: CoachingEvent): RecommendationMeta {
  const { confidence, reason } = ruleOf(event.type);
  return {
    eventType: event.type,
    priority: event.priority,
    confidence: typeof confidence === "function" ? confidence(event) : confidence,
    reason,
  };
}
