// How far the live corner coach has built its reference of the driver's own
// recent laps, as the chat's Live Coaching channel shows it. The coach answers
// it on demand; the chat panel reads it while it is shown.

export type BaselineQuality = "warming_up" | "building" | "stable";
export type BaselineConfidence = "normal" | "reduced";
export type BaselineReason = "insufficient_history" | "building_history" | "stable_history" | "invalid_lap_data";

export interface BaselineStatus {
  quality: BaselineQuality;
  confidence: BaselineConfidence;
  reason: BaselineReason;
  trackedCorners: number;
  averageSamples: number;
  minSamplesForInternal: number;
  recentLapsAnalyzed: number;
  recentInvalidLapRatio: number;
}

export interface BaselineStatusProvider {
  getBaselineStatus(): BaselineStatus;
}
