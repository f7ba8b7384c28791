// The coaching levels the driver can choose, in display order.

import type { CoachingLevel } from "../stores/settingsStore";

export interface CoachingLevelOption {
  value: CoachingLevel;
  label: string;
  description: string;
}

export const COACHING_LEVELS: readonly CoachingLevelOption[] = [
  { value: "off", label: "Off", description: "No proactive coaching" },
  { value: "low", label: "Spotter+", description: "Critical alerts only" },
  { value: "medium", label: "Race Engineer", description: "Lap coaching with trends and strategy" },
  { value: "high", label: "Full Engineer", description: "Sectors, competitor pace, corner analysis" },
  { value: "live", label: "Live Coach", description: "Corner-by-corner live feedback + full strategy" },
];
