// The records of the live corner coach: its configuration, one callout, the
// corners the driver keeps getting wrong and a lap's summary. How far the
// coach has built its own reference is the chat's BaselineStatus.

import type { TrackCorner } from "./trackRecords";

export interface LiveCoachConfig {
  brakingThreshold: number;
  apexThreshold: number;
  exitThreshold: number;
  minFeedbackGap: number;
  praiseFrequency: number;
  maxFeedbackPerLap: number;
  maxWordsPerMessage: number;
}

// Speeds in km/h, times in ms.
export const LIVE_COACH_DEFAULTS: LiveCoachConfig = {
  brakingThreshold: 8,
  apexThreshold: 5,
  exitThreshold: 6,
  minFeedbackGap: 3000,
  praiseFrequency: 0.3,
  maxFeedbackPerLap: 6,
  maxWordsPerMessage: 15,
};

export type FeedbackUrgency = "correction" | "info" | "praise";
export type FeedbackCategory = "braking" | "apex" | "throttle";
export type FeedbackEventClass = "corner_entry" | "brake_release" | "line_consistency" | "throttle_pickup";

export interface CornerFeedback {
  message: string;
  corner: TrackCorner;
  urgency: FeedbackUrgency;
  category: FeedbackCategory;
  eventClass: FeedbackEventClass;
  // km/h, or a fraction of a lap for the throttle-point rule.
  delta: number;
  timestamp: number;
}

export interface ProblemCorner {
  corner: string;
  avgDelta: number;
  occurrences: number;
  category: FeedbackCategory | "general";
  suggestion: string;
}

export interface LapFeedbackSummary {
  cornersFeedback: number;
  corrections: number;
  praises: number;
  worstCorner: string | null;
  bestCorner: string | null;
}
