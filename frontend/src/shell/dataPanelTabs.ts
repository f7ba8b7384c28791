// The data panel's tabs in display order; `id` is the UI store's tab value.

import { Activity, History, type LucideIcon, Radio, Settings, User, Users } from "lucide-react";
import type { DataPanelTab } from "../stores/uiStore";

export interface DataPanelTabEntry {
  id: DataPanelTab;
  icon: LucideIcon;
  label: string;
  // Tooltip.
  detail: string;
}

export const DATA_PANEL_TABS: readonly DataPanelTabEntry[] = [
  { id: "live", icon: Activity, label: "Live", detail: "Live Feedback" },
  { id: "history", icon: History, label: "History", detail: "Chat History" },
  { id: "character", icon: Users, label: "Chars", detail: "Characters" },
  { id: "coaching", icon: Radio, label: "Coach", detail: "Coaching" },
  { id: "settings", icon: Settings, label: "Settings", detail: "Global Settings" },
  { id: "profile", icon: User, label: "Profile", detail: "Profile" },
];

// The character and coaching tabs need the room of their editors.
export function dataPanelWidth(tab: DataPanelTab): number {
  return tab === "character" || tab === "coaching" ? 420 : 340;
}
