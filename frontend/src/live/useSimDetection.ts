// Which known simulators run, asked of the native side every few seconds:
// the chat screen decides from it whether replies also go to the popup.
// Callbacks fire for the simulators that started or stopped since the last
// detection (one that came and went in between is never seen), and for a
// changed list.

import { useCallback, useEffect, useRef, useState } from "react";
import { log } from "../lib/logger";
import { detectRunningSims, listKnownSims, type SimInfo } from "./simProcesses";

export interface SimDetectionOptions {
  pollInterval?: number; // ms
  enabled?: boolean;
  onSimStart?: (sim: SimInfo) => void;
  // With the known simulator's entry; a simulator missing from the known list gives none.
  onSimStop?: (sim: SimInfo) => void;
  onChange?: (running: SimInfo[]) => void;
}

export interface SimDetection {
  runningSims: SimInfo[];
  isAnySimRunning: boolean;
  primarySim: SimInfo | null;
  isSimRunning(id: string): boolean;
  refresh(): void;
  knownSims: SimInfo[];
  isLoading: boolean;
  error: string | null;
}

export const DEFAULT_SIM_DETECTION_INTERVAL_MS = 5000;

export function useSimDetection(options: SimDetectionOptions = {}): SimDetection {
  const { pollInterval = DEFAULT_SIM_DETECTION_INTERVAL_MS, enabled = true } = options;
  const callbacks = useRef(options);
  callbacks.current = options;
  const [runningSims, setRunningSims] = useState<SimInfo[]>([]);
  const [knownSims, setKnownSims] = useState<SimInfo[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // The ids seen running at the previous detection, kept while disabled.
  const seenIds = useRef(new Set<string>());
  const running = useRef<SimInfo[]>([]);
  const known = useRef<SimInfo[]>([]);

  useEffect(() => {
    let mounted = true;
    listKnownSims().then(
      (sims) => {
        known.current = sims;
        if (mounted) setKnownSims(sims);
      },
      (failure) => log.data.error("Failed to load known sims", failure),
    );
    return () => {
      mounted = false;
    };
  }, []);

  const detect = useCallback(async () => {
    try {
      const now = await detectRunningSims();
      const ids = new Set(now.map((sim) => sim.id));
      const previous = seenIds.current;
      for (const sim of now) if (!previous.has(sim.id)) callbacks.current.onSimStart?.(sim);
      for (const id of previous) {
        const stopped = ids.has(id) ? undefined : known.current.find((sim) => sim.id === id);
        if (stopped) callbacks.current.onSimStop?.(stopped);
      }
      const changed = now.length !== running.current.length || now.some((sim) => !previous.has(sim.id));
      running.current = now;
      seenIds.current = ids;
      setRunningSims(now);
      if (changed) callbacks.current.onChange?.(now);
      setError(null);
    } catch (failure) {
      log.data.error("Sim detection error", failure);
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setIsLoading(false);
    }
  }, []);

  // Started again, with a detection at once, when the known list or the
  // number of running simulators changes.
  useEffect(() => {
    if (!enabled) {
      running.current = [];
      setRunningSims([]);
      return;
    }
    void detect();
    const timer = setInterval(() => void detect(), pollInterval);
    return () => clearInterval(timer);
  }, [enabled, pollInterval, detect, knownSims, runningSims.length]);

  const refresh = useCallback(() => {
    setIsLoading(true);
    void detect();
  }, [detect]);

  return {
    runningSims,
    isAnySimRunning: runningSims.length > 0,
    primarySim: runningSims[0] ?? null,
    isSimRunning: (id) => runningSims.some((sim) => sim.id === id),
    refresh,
    knownSims,
    isLoading,
    error,
  };
}
