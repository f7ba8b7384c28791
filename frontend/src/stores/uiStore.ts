// Which panel of the main window is open. Only `showRuntimeMeta` is stored.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persisted } from "./persistence";

export type DataPanelTab = "live" | "history" | "character" | "coaching" | "settings" | "profile";

interface UiState {
  dataPanelOpen: boolean;
  dataPanelTab: DataPanelTab;
  rightPanel: string;
  settingsOpen: boolean;
  historyPreviousConversationId: string | null;
  showRuntimeMeta: boolean;
  setDataPanelOpen(open: boolean): void;
  toggleDataPanel(): void;
  // Also opens the data panel.
  setDataPanelTab(tab: DataPanelTab): void;
  setRightPanel(panel: string): void;
  setSettingsOpen(open: boolean): void;
  setHistoryPreviousConversationId(id: string | null): void;
}

export const useUiStore = create<UiState>()(
  persist(
    (set) => ({
      dataPanelOpen: false,
      dataPanelTab: "live",
      rightPanel: "none",
      settingsOpen: false,
      historyPreviousConversationId: null,
      showRuntimeMeta: false,
      setDataPanelOpen: (dataPanelOpen) => set({ dataPanelOpen }),
      toggleDataPanel: () => set((state) => ({ dataPanelOpen: !state.dataPanelOpen })),
      setDataPanelTab: (dataPanelTab) => set({ dataPanelTab, dataPanelOpen: true }),
      setRightPanel: (rightPanel) => set({ rightPanel }),
      setSettingsOpen: (settingsOpen) => set({ settingsOpen }),
      setHistoryPreviousConversationId: (historyPreviousConversationId) => set({ historyPreviousConversationId }),
    }),
    persisted<UiState, { showRuntimeMeta: boolean }>({
      name: "norvella-ui",
      version: 0,
      partialize: (state) => ({ showRuntimeMeta: state.showRuntimeMeta }),
    }),
  ),
);
