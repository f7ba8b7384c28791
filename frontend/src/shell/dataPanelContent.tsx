// The panel each tab shows. Tabs whose panels are not built yet show a
// placeholder of their own, replaced here one line at a time.

import type { ComponentType } from "react";
import { CharacterPanel } from "../characters/CharacterPanel";
import { CoachingPanel } from "../coaching/CoachingPanel";
import { HistoryPanel } from "../history/HistoryPanel";
import { ProfilePanel } from "../profile/ProfilePanel";
import { SettingsPanel } from "../settings/SettingsPanel";
import type { DataPanelTab } from "../stores/uiStore";
import { LivePanelPlaceholder } from "./tabs/LivePanelPlaceholder";

export const dataPanelContent: Readonly<Record<DataPanelTab, ComponentType>> = {
  live: LivePanelPlaceholder,
  history: HistoryPanel,
  character: CharacterPanel,
  coaching: CoachingPanel,
  settings: SettingsPanel,
  profile: ProfilePanel,
};
