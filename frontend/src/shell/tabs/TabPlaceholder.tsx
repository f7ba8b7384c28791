// What a tab shows until its panel is in place.

import type { DataPanelTab } from "../../stores/uiStore";
import { DATA_PANEL_TABS } from "../dataPanelTabs";

export function TabPlaceholder({ tab }: { tab: DataPanelTab }) {
  const entry = DATA_PANEL_TABS.find((candidate) => candidate.id === tab)!;
  const Icon = entry.icon;
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" data-tab-placeholder={tab}>
      <div className="flex h-10 w-10 items-center justify-center rounded-xl border border-racing-border bg-racing-card">
        <Icon className="h-5 w-5 text-gray-500" />
      </div>
      <p className="text-sm font-medium text-gray-300">{entry.detail}</p>
      <p className="text-xs text-gray-500">Not available yet.</p>
    </div>
  );
}
