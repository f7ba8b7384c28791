// The panel at the right of the main window: a tab bar over the chosen tab's
// panel. Its width follows the tab; MainLayout slides it in and out.

import { X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { memo } from "react";
import { cx } from "../lib/classNames";
import { IconButton } from "../lib/IconButton";
import { useUiStore } from "../stores/uiStore";
import { dataPanelContent } from "./dataPanelContent";
import { DATA_PANEL_TABS, type DataPanelTabEntry } from "./dataPanelTabs";

// The tooltip stays inside the panel: the outer tabs align it to their outer edge.
const tooltipPlacement = (index: number) =>
  index === 0 ? "left-1" : index === DATA_PANEL_TABS.length - 1 ? "right-1" : "left-1/2 -translate-x-1/2";

function TabButton({ entry, index, active, onSelect }: { entry: DataPanelTabEntry; index: number; active: boolean; onSelect(): void }) {
  const Icon = entry.icon;
  return (
    <button
      type="button"
      onClick={onSelect}
      title={entry.detail}
      aria-pressed={active}
      data-tab={entry.id}
      className={cx(
        "group relative flex min-w-0 flex-1 flex-col items-center gap-0.5 py-2 transition-colors",
        active ? "text-white" : "text-gray-500 hover:text-gray-300",
      )}
    >
      <Icon className="h-4 w-4" />
      <span className="text-[10px] leading-none font-medium">{entry.label}</span>
      {active && (
        <motion.span
          layoutId="data-panel-tab-underline"
          className="absolute inset-x-2 -bottom-px h-0.5 rounded-full bg-ai-primary"
          transition={{ type: "spring", stiffness: 400, damping: 30 }}
        />
      )}
      <span
        className={cx(
          "pointer-events-none absolute top-full z-20 mt-1 rounded border border-racing-border bg-racing-dark px-1.5 py-0.5 text-[10px] whitespace-nowrap text-gray-300 opacity-0 shadow-lg transition-opacity group-hover:opacity-100",
          tooltipPlacement(index),
        )}
      >
        {entry.detail}
      </span>
    </button>
  );
}

// Drawn again only for the tab and what the tab reads itself, not with the
// shell around it (whose bottom bar follows every turn).
export const DataPanel = memo(function DataPanel() {
  const tab = useUiStore((state) => state.dataPanelTab);
  const setDataPanelTab = useUiStore((state) => state.setDataPanelTab);
  const setDataPanelOpen = useUiStore((state) => state.setDataPanelOpen);
  const Content = dataPanelContent[tab] ?? dataPanelContent.live;
  return (
    <div className="flex h-full flex-col" data-data-panel={tab}>
      <div className="relative z-10 flex shrink-0 items-stretch border-b border-racing-border pr-1">
        <div className="flex min-w-0 flex-1">
          {DATA_PANEL_TABS.map((entry, index) => (
            <TabButton key={entry.id} entry={entry} index={index} active={entry.id === tab} onSelect={() => setDataPanelTab(entry.id)} />
          ))}
        </div>
        <IconButton
          icon={X}
          label="Close panel"
          onClick={() => setDataPanelOpen(false)}
          className="my-auto ml-1 h-7 w-7 rounded-md text-gray-500 hover:bg-white/5 hover:text-white"
          iconClassName="h-4 w-4"
        />
      </div>
      <div className="relative min-h-0 flex-1 overflow-x-hidden overflow-y-auto">
        <AnimatePresence mode="wait" initial={false}>
          <motion.div
            key={tab}
            initial={{ opacity: 0, x: 10 }}
            animate={{ opacity: 1, x: 0 }}
            exit={{ opacity: 0, x: -10 }}
            transition={{ duration: 0.15 }}
            className="h-full"
          >
            <Content />
          </motion.div>
        </AnimatePresence>
      </div>
    </div>
  );
});
