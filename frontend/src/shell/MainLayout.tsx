// The frame of the main shell: the top bar, the main content beside the data
// panel, and the bottom bar, which gets the voice state and actions of the
// chat screen.

import { AnimatePresence, motion } from "motion/react";
import type { ReactNode } from "react";
import { useUiStore } from "../stores/uiStore";
import { BottomBar } from "./BottomBar";
import { DataPanel } from "./DataPanel";
import { dataPanelWidth } from "./dataPanelTabs";
import { TopBar } from "./TopBar";
import { useNarrowWindowPanelRule } from "./useNarrowWindowPanelRule";

export interface MainLayoutProps {
  children: ReactNode;
  isRecording: boolean;
  isProcessing: boolean;
  toolsExecuting: boolean;
  // Taken for the chat screen's sake; the bars act on press and release only.
  onVoiceClick?(): void;
  onVoiceHoldStart(): void;
  onVoiceHoldEnd(): void;
  onStopClick?(): void;
}

export function MainLayout({ children, isRecording, isProcessing, toolsExecuting, onVoiceHoldStart, onVoiceHoldEnd, onStopClick }: MainLayoutProps) {
  const dataPanelOpen = useUiStore((state) => state.dataPanelOpen);
  const tab = useUiStore((state) => state.dataPanelTab);
  useNarrowWindowPanelRule();
  const width = dataPanelWidth(tab);
  return (
    <div className="flex h-full w-full flex-col" data-main-layout>
      <TopBar />
      <div className="flex min-h-0 flex-1">
        <main className="flex min-w-0 flex-1 flex-col">{children}</main>
        <AnimatePresence initial={false}>
          {dataPanelOpen && (
            <motion.aside
              key="data-panel"
              className="shrink-0 overflow-hidden bg-racing-card/60"
              initial={{ width: 0, opacity: 0 }}
              animate={{ width, opacity: 1 }}
              exit={{ width: 0, opacity: 0 }}
              transition={{ duration: 0.2, ease: "easeOut" }}
              data-data-panel-frame
            >
              {/* Laid out at its full width (border included, so nothing overflows the
                  frame), and the contents do not reflow while the frame slides.
                  Contained, as its size never depends on what it shows: a change in the
                  panel (the Live tab's numbers, twice a second in a race) is laid out and
                  painted inside it. Without that, WebKit lays the whole shell out again
                  and paints anew every box that sized itself to it, the chat included:
                  most of the window for a few numbers. */}
              <div className="h-full border-l border-racing-border contain-strict" style={{ width }}>
                <DataPanel />
              </div>
            </motion.aside>
          )}
        </AnimatePresence>
      </div>
      <BottomBar
        isRecording={isRecording}
        isProcessing={isProcessing}
        toolsExecuting={toolsExecuting}
        onVoiceHoldStart={onVoiceHoldStart}
        onVoiceHoldEnd={onVoiceHoldEnd}
        onStopClick={onStopClick}
      />
    </div>
  );
}
