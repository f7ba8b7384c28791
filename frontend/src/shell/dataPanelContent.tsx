// The panel each tab shows.

import type { ComponentType } from "react";
import { CharacterPanel } from "../characters/CharacterPanel";
import { CoachingPanel } from "../coaching/CoachingPanel";
import { HistoryPanel } from "../history/HistoryPanel";
import { LivePanel } from "../livePanel/LivePanel";
import { ProfilePanel } from "../profile/ProfilePanel";
import { SettingsPanel } from "../settings/SettingsPanel";
import type { DataPanelTab } from "../stores/uiStore";

export const dataPanelContent: Readonly<Record<DataPanelTab, ComponentType>> = {
  live: LivePanel,
  history: HistoryPanel,
  character: CharacterPanel,
  coaching: CoachingPanel,
  settings: SettingsPanel,
  profile: ProfilePanel,
};
