// Below 640 px of window width the data panel cannot stay open: the frame
// closes it, and remembers that it did, so the panel comes back once the
// window is wide enough again. A panel the driver closed stays closed.
// Checked when the frame is first shown, on every resize and whenever the
// panel opens or closes.

import { useEffect, useRef } from "react";
import { useUiStore } from "../stores/uiStore";

export const narrowWindowWidth = 640;

export function useNarrowWindowPanelRule(): void {
  const dataPanelOpen = useUiStore((state) => state.dataPanelOpen);
  const closedByFrame = useRef(false);
  useEffect(() => {
    const check = () => {
      const { dataPanelOpen: open, setDataPanelOpen } = useUiStore.getState();
      if (window.innerWidth < narrowWindowWidth) {
        if (open) {
          closedByFrame.current = true;
          setDataPanelOpen(false);
        }
      } else if (!open && closedByFrame.current) {
        closedByFrame.current = false;
        setDataPanelOpen(true);
      }
    };
    check();
    window.addEventListener("resize", check);
    return () => window.removeEventListener("resize", check);
  }, [dataPanelOpen]);
}
