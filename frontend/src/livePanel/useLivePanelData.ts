// What the Live panel shows, read from the simulator at once and then every
// 500 ms while the panel is on screen. A failed read never shows an error:
// without a connected simulator the panel says so, and a failed telemetry
// or session read shows nothing for that card.

import { useEffect, useState } from "react";
import { getAvailableSims, getSession, getTelemetry } from "../live/simBridge";
import type { LiveSession, LiveTelemetry } from "../live/simBridgeRecords";

export const LIVE_PANEL_REFRESH_MS = 500;

export interface LivePanelData {
  connected: boolean;
  telemetry: LiveTelemetry | null;
  session: LiveSession | null;
}

export function useLivePanelData(): LivePanelData {
  const [data, setData] = useState<LivePanelData>({ connected: false, telemetry: null, session: null });
  useEffect(() => {
    let shown = true;
    let reading = false;
    const refresh = async () => {
      // A slow simulator read is not stacked up behind.
      if (reading) return;
      reading = true;
      try {
        const connected = (await getAvailableSims()).some((entry) => entry.connected);
        if (!connected) {
          if (shown) setData({ connected: false, telemetry: null, session: null });
          return;
        }
        const [telemetry, session] = await Promise.all([getTelemetry().catch(() => null), getSession().catch(() => null)]);
        if (shown) setData({ connected: true, telemetry, session });
      } catch {
        if (shown) setData((previous) => ({ ...previous, connected: false }));
      } finally {
        reading = false;
      }
    };
    void refresh();
    const timer = setInterval(() => void refresh(), LIVE_PANEL_REFRESH_MS);
    return () => {
      shown = false;
      clearInterval(timer);
    };
  }, []);
  return data;
}
