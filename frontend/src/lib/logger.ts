// The page's structured logger: one logger per scope, printing one formatted
// line per entry to the developer console. Warnings and errors also go to the
// application's log, where the program's own lines are read; nothing is kept.

import { logToNative } from "../platform/native";

export type LogLevel = "debug" | "info" | "warn" | "error";

const levelNames: readonly LogLevel[] = ["debug", "info", "warn", "error"];
const levelRank: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };

export type LogContext = Record<string, unknown>;

export interface LogEntry {
  timestamp: string;
  level: LogLevel;
  scope: string;
  message: string;
  requestId?: string;
  durationMs?: number;
  data?: LogContext;
  error?: { message: string; stack?: string };
}

export interface LoggerOptions {
  minLevel?: LogLevel;
  defaultContext?: LogContext;
}

export interface Logger {
  readonly scope: string;
  debug(message: string, data?: LogContext): void;
  info(message: string, data?: LogContext): void;
  warn(message: string, detail?: unknown): void;
  error(message: string, error?: unknown, data?: LogContext): void;
  timed(level: LogLevel, message: string, startMs: number, data?: LogContext): void;
  child(name: string, context?: LogContext): Logger;
}

// Data shorter than this (as compact JSON) stays on the entry's line.
const inlineDataLimit = 120;

export function formatLogLine(entry: LogEntry): string {
  const t = entry.timestamp.indexOf("T");
  const time = t < 0 ? entry.timestamp : entry.timestamp.slice(t + 1).replace("Z", "");
  let line = `${time} ${entry.level.toUpperCase().padEnd(5)} [${entry.scope}] ${entry.message}`;
  if (entry.requestId) line += ` (req:${entry.requestId})`;
  if (entry.durationMs !== undefined) line += ` (${entry.durationMs}ms)`;
  if (entry.error) line += ` | err: ${entry.error.message}`;
  if (entry.data && Object.keys(entry.data).length > 0) {
    const compact = JSON.stringify(entry.data);
    line +=
      compact.length < inlineDataLimit ? ` ${compact}` : `\n  ${JSON.stringify(entry.data, null, 2).replace(/\n/g, "\n  ")}`;
  }
  return line;
}

function isObject(value: unknown): value is LogContext {
  return typeof value === "object" && value !== null;
}

function errorOf(value: unknown): LogEntry["error"] {
  if (value instanceof Error) return { message: value.message, stack: value.stack };
  return { message: String(value) };
}

const consoleOf: Record<LogLevel, (line: string) => void> = {
  debug: (line) => console.debug(line),
  info: (line) => console.info(line),
  warn: (line) => {
    console.warn(line);
    logToNative("warn", line);
  },
  error: (line) => {
    console.error(line);
    logToNative("error", line);
  },
};

export function createLogger(scope: string, options: LoggerOptions = {}): Logger {
  const minRank = levelRank[options.minLevel ?? "debug"] ?? 0;
  const defaultContext: LogContext = { ...(options.defaultContext ?? {}) };

  function write(level: LogLevel, message: string, context: LogContext | undefined, error?: LogEntry["error"]): void {
    if (levelRank[level] < minRank) return;
    const entry: LogEntry = { timestamp: new Date().toISOString(), level, scope, message };
    const merged: LogContext = { ...defaultContext, ...context };
    if ("requestId" in merged) {
      entry.requestId = merged.requestId as string;
      delete merged.requestId;
    }
    if ("durationMs" in merged) {
      entry.durationMs = merged.durationMs as number;
      delete merged.durationMs;
    }
    if (Object.keys(merged).length > 0) entry.data = merged;
    if (error) entry.error = error;
    consoleOf[level](formatLogLine(entry));
  }

  return {
    scope,
    debug: (message, data) => write("debug", message, data),
    info: (message, data) => write("info", message, data),
    warn(message, detail) {
      if (levelRank.warn < minRank) return;
      write("warn", message, detail === undefined ? undefined : isObject(detail) ? detail : { detail });
    },
    error(message, error, data) {
      if (levelRank.error < minRank) return;
      if (error instanceof Error || (error !== undefined && !isObject(error))) {
        write("error", message, data, errorOf(error));
      } else {
        write("error", message, { ...error, ...data });
      }
    },
    timed(level, message, startMs, data) {
      if (levelRank[level] < minRank) return;
      write(level, message, { ...data, durationMs: Date.now() - startMs });
    },
    child(name, context) {
      return createLogger(`${scope}.${name}`, {
        minLevel: levelNames[minRank] ?? "info",
        defaultContext: { ...defaultContext, ...context },
      });
    },
  };
}

// The page's eight loggers, one per scope.
export const log = {
  ai: createLogger("ai"),
  voice: createLogger("voice"),
  coaching: createLogger("coaching"),
  data: createLogger("data"),
  auth: createLogger("auth"),
  api: createLogger("api"),
  store: createLogger("store"),
  app: createLogger("app"),
} as const;
