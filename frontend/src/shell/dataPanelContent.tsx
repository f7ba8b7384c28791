// The panel each tab shows. Tabs whose panels are not built yet show a
// placeholder of their own, replaced here one line at a time.

import type { ComponentType } from "react";
import { HistoryPanel } from "../history/HistoryPanel";
import { LivePanel } from "../livePanel/LivePanel";
import type { DataPanelTab } from "../stores/uiStore";
import { CharacterPanelPlaceholder } from "./tabs/CharacterPanelPlaceholder";
import { CoachingPanelPlaceholder } from "./tabs/CoachingPanelPlaceholder";
import { ProfilePanelPlaceholder } from "./tabs/ProfilePanelPlaceholder";
import { SettingsPanelPlaceholder } from "./tabs/SettingsPanelPlaceholder";

export const dataPanelContent: Readonly<Record<DataPanelTab, ComponentType>> = {
  live: LivePanel,
  history: HistoryPanel,
  character: CharacterPanelPlaceholder,
  coaching: CoachingPanelPlaceholder,
  settings: SettingsPanelPlaceholder,
  profile: ProfilePanelPlaceholder,
};
