// The baseline as it reads before the live corner coach has seen a lap: no
// corner references yet. Stands in for the coach until it runs in the page.

import type { BaselineStatusProvider } from "./baselineStatus";

export const warmingUpBaseline: BaselineStatusProvider = {
  getBaselineStatus: () => ({
    quality: "warming_up",
    confidence: "normal",
    reason: "insufficient_history",
    trackedCorners: 0,
    averageSamples: 0,
    minSamplesForInternal: 3,
    recentLapsAnalyzed: 0,
    recentInvalidLapRatio: 0,
  }),
};
