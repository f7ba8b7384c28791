// The pipeline debug log: time-stamped lines, numbered pipeline steps and
// stop-watch timers that follow one voice or chat request through its stages.
// Off unless local storage holds "DEBUG_NORVELLA" = "true" when the page
// loads; while off, every call returns at once and records nothing.

export const debugSwitchKey = "DEBUG_NORVELLA";
const historyLimit = 100;

export interface TimingEntry {
  name: string;
  duration: number;
  timestamp: string;
  metadata?: unknown;
}

interface OpenTimer {
  name: string;
  startTime: number;
  metadata?: unknown;
}

export interface DebugLog {
  readonly enabled: boolean;
  debugLog(tag: string, message: string, data?: unknown): void;
  debugWarn(tag: string, message: string): void;
  startTimer(name: string, metadata?: unknown): string;
  endTimer(id: string): number;
  pipelineStep(step: string, data?: unknown): void;
  resetPipeline(): void;
  getTimingReport(): TimingEntry[];
  getAverageTiming(name: string): number | null;
  printTimingSummary(): void;
  clearTimingHistory(): void;
  exportTimingsToJson(): string;
}

export function debugSwitchOn(stored: string | null): boolean {
  return stored === "true";
}

function timeOfDay(): string {
  return new Date().toISOString().slice(11, 23);
}

function signOf(duration: number): string {
  if (duration > 1000) return "🐌";
  if (duration > 500) return "⚠️";
  return "✅";
}

export function createDebugLog(enabled: boolean, now: () => number = () => performance.now()): DebugLog {
  const timers = new Map<string, OpenTimer>();
  let history: TimingEntry[] = [];
  let timerCount = 0;
  let stepCount = 0;

  const self: DebugLog = {
    enabled,
    debugLog(tag, message, data) {
      if (!enabled) return;
      const line = `[${timeOfDay()}] [${tag}] ${message}`;
      if (data === undefined) console.log(line);
      else console.log(line, data);
    },
    debugWarn(tag, message) {
      console.warn(`[${timeOfDay()}] [${tag}] ⚠️ ${message}`);
    },
    startTimer(name, metadata) {
      if (!enabled) return "";
      const id = `timer-${++timerCount}`;
      timers.set(id, { name, startTime: now(), metadata });
      self.debugLog("PERF", `⏱️ START: ${name}`, metadata);
      return id;
    },
    endTimer(id) {
      if (!enabled || id === "") return 0;
      const timer = timers.get(id);
      if (!timer) {
        self.debugWarn("PERF", `Timer not found: ${id}`);
        return 0;
      }
      const duration = now() - timer.startTime;
      timers.delete(id);
      history.push({ name: timer.name, duration, timestamp: new Date().toISOString(), metadata: timer.metadata });
      if (history.length > historyLimit) history.shift();
      self.debugLog("PERF", `${signOf(duration)} END: ${timer.name} (${duration.toFixed(1)}ms)`, timer.metadata);
      return duration;
    },
    pipelineStep(step, data) {
      if (!enabled) return;
      self.debugLog("PIPELINE", `[${++stepCount}] ${step}`, data);
    },
    resetPipeline() {
      stepCount = 0;
    },
    getTimingReport: () => history.map((entry) => ({ ...entry })),
    getAverageTiming(name) {
      const durations = history.filter((entry) => entry.name === name).map((entry) => entry.duration);
      return durations.length === 0 ? null : durations.reduce((sum, d) => sum + d, 0) / durations.length;
    },
    printTimingSummary() {
      if (!enabled) return;
      const byName = new Map<string, number[]>();
      for (const entry of history) byName.set(entry.name, [...(byName.get(entry.name) ?? []), entry.duration]);
      console.group("📊 Performance Summary");
      for (const [name, durations] of byName) {
        const average = durations.reduce((sum, d) => sum + d, 0) / durations.length;
        console.log(
          `${name}: avg=${average.toFixed(1)}ms, min=${Math.min(...durations).toFixed(1)}ms, ` +
            `max=${Math.max(...durations).toFixed(1)}ms, count=${durations.length}`,
        );
      }
      console.groupEnd();
    },
    clearTimingHistory() {
      history = [];
      timers.clear();
    },
    exportTimingsToJson: () => JSON.stringify({ exportedAt: new Date().toISOString(), timings: history }, null, 2),
  };
  return self;
}

function readSwitch(): boolean {
  try {
    return debugSwitchOn(localStorage.getItem(debugSwitchKey));
  } catch {
    return false;
  }
}

declare global {
  interface Window {
    __DEBUG_NORVELLA?: Pick<
      DebugLog,
      "printTimingSummary" | "getTimingReport" | "getAverageTiming" | "exportTimingsToJson" | "clearTimingHistory"
    > & { enableDebug(): void; disableDebug(): void };
  }
}

// The page's one debug log, switched when the script loads.
export const debug = createDebugLog(readSwitch());

if (debug.enabled && typeof window !== "undefined") {
  window.__DEBUG_NORVELLA = {
    printTimingSummary: debug.printTimingSummary,
    getTimingReport: debug.getTimingReport,
    getAverageTiming: debug.getAverageTiming,
    exportTimingsToJson: debug.exportTimingsToJson,
    clearTimingHistory: debug.clearTimingHistory,
    enableDebug: () => localStorage.setItem(debugSwitchKey, "true"),
    disableDebug: () => localStorage.removeItem(debugSwitchKey),
  };
  console.log("🔧 Kerbwise Debug Mode enabled. Access via window.__DEBUG_NORVELLA");
}

export const {
  debugLog,
  debugWarn,
  startTimer,
  endTimer,
  pipelineStep,
  resetPipeline,
  getTimingReport,
  getAverageTiming,
  printTimingSummary,
  clearTimingHistory,
  exportTimingsToJson,
} = debug;
