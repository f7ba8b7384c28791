// When the corner-by-corner calculations run: the live-coaching switch is on
// and the coaching level is one of those that coach every corner.

import { type AppSettings, raceAssistantOf } from "../stores/settingsStore";

const CORNER_COACHING_LEVELS: ReadonlySet<string> = new Set(["medium", "high", "live"]);

export function liveCoachingOn(settings: AppSettings): boolean {
  return raceAssistantOf(settings).liveCoachingEnabled && CORNER_COACHING_LEVELS.has(settings.coachingLevel ?? "");
}
