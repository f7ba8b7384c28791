// Which known simulator programs run, asked of the native side every few
// seconds (the process list, not the simulator's memory: a simulator counts
// from the moment its program starts). Starts and stops are told by
// simulator; a failed look keeps the last list.

import { useCallback, useEffect, useRef, useState } from "react";
import { log } from "../lib/logger";
import { invoke } from "../platform/native";

export interface SimInfo {
  id: string;
  name: string;
  process_name: string;
  is_running: boolean;
  window_title?: string | null;
}

export interface SimDetectionOptions {
  pollInterval?: number;
  // Off: nothing is asked and no simulator counts as running.
  enabled?: boolean;
  onSimStart?(sim: SimInfo): void;
  onSimStop?(sim: SimInfo): void;
  onChange?(running: SimInfo[]): void;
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

export const defaultSimPollMs = 5000;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useSimDetection(options: SimDetectionOptions = {}): SimDetection {
  const { pollInterval = defaultSimPollMs, enabled = true } = options;
  const latest = useRef(options);
  latest.current = options;
  const [runningSims, setRunningSims] = useState<SimInfo[]>([]);
  const [knownSims, setKnownSims] = useState<SimInfo[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // The ids seen at the previous look, kept while detection is off.
  const previousIds = useRef(new Set<string>());
  const running = useRef<SimInfo[]>([]);
  const known = useRef<SimInfo[]>([]);
  // Answers of a look that began before detection went off are dropped.
  const generation = useRef(0);

  useEffect(() => {
    invoke<SimInfo[]>("list_known_sims").then(
      (sims) => {
        known.current = sims;
        setKnownSims(sims);
      },
      (failure) => log.data.error("Failed to load known sims", failure),
    );
  }, []);

  const detect = useCallback(async () => {
    const asked = generation.current;
    try {
      const found = await invoke<SimInfo[]>("detect_running_sims");
      if (asked !== generation.current) return;
      const ids = new Set(found.map((sim) => sim.id));
      const previous = previousIds.current;
      for (const sim of found) if (!previous.has(sim.id)) latest.current.onSimStart?.(sim);
      for (const id of previous) {
        const stopped = ids.has(id) ? undefined : known.current.find((sim) => sim.id === id);
        if (stopped) latest.current.onSimStop?.(stopped);
      }
      const changed = found.length !== running.current.length || found.some((sim) => !previous.has(sim.id));
      running.current = found;
      previousIds.current = ids;
      setRunningSims(found);
      if (changed) latest.current.onChange?.(found);
      setError(null);
    } catch (failure) {
      if (asked !== generation.current) return;
      log.data.error("Sim detection error", failure);
      setError(messageOf(failure));
    } finally {
      if (asked === generation.current) setIsLoading(false);
    }
  }, []);

  // Started again, with a look at once, when the known list or the number of
  // running simulators changes.
  const runningCount = runningSims.length;
  useEffect(() => {
    if (!enabled) {
      running.current = [];
      setRunningSims([]);
      return;
    }
    void detect();
    const timer = setInterval(() => void detect(), pollInterval);
    return () => {
      clearInterval(timer);
      generation.current++;
    };
  }, [enabled, pollInterval, knownSims, runningCount, detect]);

  const shown = enabled ? runningSims : [];
  return {
    runningSims: shown,
    isAnySimRunning: shown.length > 0,
    primarySim: shown[0] ?? null,
    isSimRunning: (id) => shown.some((sim) => sim.id === id),
    refresh: () => {
      setIsLoading(true);
      void detect();
    },
    knownSims,
    isLoading,
    error,
  };
}
