import { afterEach, describe, expect, it, vi } from "vitest";
import { createLogger, formatLogLine, type LogEntry } from "../../src/lib/logger";

const base = { timestamp: "2025-03-01T14:03:12.345Z", level: "info", scope: "store", message: "Saved" } as const;

// Compact JSON of exactly `length` characters: {"k":"xxx…"}.
function dataOfLength(length: number) {
  return { k: "x".repeat(length - 8) };
}

describe("formatLogLine", () => {
  const cases: Array<[string, LogEntry, string]> = [
    ["info pads the level to five", { ...base }, "14:03:12.345 INFO  [store] Saved"],
    ["error", { ...base, level: "error", scope: "data" }, "14:03:12.345 ERROR [data] Saved"],
    ["a stamp without T is used whole", { ...base, timestamp: "yesterday" }, "yesterday INFO  [store] Saved"],
    [
      "request and duration suffixes, no JSON",
      { ...base, requestId: "r1", durationMs: 42 },
      "14:03:12.345 INFO  [store] Saved (req:r1) (42ms)",
    ],
    ["an empty request id adds nothing", { ...base, requestId: "" }, "14:03:12.345 INFO  [store] Saved"],
    ["error suffix", { ...base, error: { message: "boom" } }, "14:03:12.345 INFO  [store] Saved | err: boom"],
    [
      "119 characters of JSON stay on the line",
      { ...base, data: dataOfLength(119) },
      `14:03:12.345 INFO  [store] Saved ${JSON.stringify(dataOfLength(119))}`,
    ],
    [
      "120 characters go to an indented block",
      { ...base, data: dataOfLength(120) },
      `14:03:12.345 INFO  [store] Saved\n  {\n    "k": "${"x".repeat(112)}"\n  }`,
    ],
    [
      "nested data is indented by two more on every line",
      { ...base, data: { list: [1, 2], long: "y".repeat(120) } },
      `14:03:12.345 INFO  [store] Saved\n  {\n    "list": [\n      1,\n      2\n    ],\n    "long": "${"y".repeat(120)}"\n  }`,
    ],
    ["empty data adds nothing", { ...base, data: {} }, "14:03:12.345 INFO  [store] Saved"],
  ];
  it.each(cases)("%s", (_, entry, line) => {
    expect(formatLogLine(entry)).toBe(line);
  });
});

describe("loggers", () => {
  afterEach(() => vi.restoreAllMocks());

  // Lines printed through the console, with the time of day cut off.
  function printed() {
    const lines: Array<[string, string]> = [];
    for (const level of ["debug", "info", "warn", "error"] as const)
      vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push([level, String(values[0]).slice(13)]));
    return lines;
  }

  it("writes each level through its console operation", () => {
    const lines = printed();
    const logger = createLogger("app");
    logger.debug("d");
    logger.info("i", { a: 1 });
    logger.warn("w");
    logger.error("e");
    expect(lines).toEqual([
      ["debug", "DEBUG [app] d"],
      ["info", 'INFO  [app] i {"a":1}'],
      ["warn", "WARN  [app] w"],
      ["error", "ERROR [app] e"],
    ]);
  });

  it("hands warnings and errors, not debug or info lines, to the application's log as printed", () => {
    const lines = printed();
    const native: Array<[string, string]> = [];
    vi.stubGlobal("window", { __KERBWISE__: { log: (level: string, line: string) => native.push([level, line.slice(13)]) } });
    try {
      const logger = createLogger("data");
      logger.debug("d");
      logger.info("i");
      logger.warn("w", "detail");
      logger.error("Failed to record lap", "database or disk is full", { lapNumber: 4 });
    } finally {
      vi.unstubAllGlobals();
    }
    expect(native).toEqual(lines.filter(([level]) => level === "warn" || level === "error"));
    expect(native).toEqual([
      ["warn", 'WARN  [data] w {"detail":"detail"}'],
      ["error", 'ERROR [data] Failed to record lap | err: database or disk is full {"lapNumber":4}'],
    ]);
  });

  it.each([
    ["a text detail", "text", 'WARN  [ai] careful {"detail":"text"}'],
    ["a number detail", 3, 'WARN  [ai] careful {"detail":3}'],
    ["an object detail is the context", { a: 1 }, 'WARN  [ai] careful {"a":1}'],
    ["null is a detail, not a context", null, 'WARN  [ai] careful {"detail":null}'],
    ["no detail", undefined, "WARN  [ai] careful"],
  ])("warn with %s", (_, detail, line) => {
    const lines = printed();
    createLogger("ai").warn("careful", detail);
    expect(lines).toEqual([["warn", line]]);
  });

  it.each([
    ["an error text", "Database not initialized", undefined, "ERROR [ai] failed | err: Database not initialized"],
    ["no error", undefined, undefined, "ERROR [ai] failed"],
    ["a plain object with member error is context", { error: "x" }, undefined, 'ERROR [ai] failed {"error":"x"}'],
    ["data wins over the context object", { a: 1, b: 1 }, { b: 2 }, 'ERROR [ai] failed {"a":1,"b":2}'],
    ["another value by its text form", 42, { at: "start" }, 'ERROR [ai] failed | err: 42 {"at":"start"}'],
  ])("error with %s", (_, error, data, line) => {
    const lines = printed();
    createLogger("ai").error("failed", error, data);
    expect(lines).toEqual([["error", line]]);
  });

  it("takes message and stack of an error object", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const logger = createLogger("ai");
    logger.error("failed", new Error("disk full"));
    expect(spy.mock.calls[0][0]).toMatch(/ERROR \[ai\] failed \| err: disk full$/);
  });

  it("moves requestId and durationMs out of the context; call keys win over defaults", () => {
    const lines = printed();
    const logger = createLogger("api", { defaultContext: { requestId: "r0", who: "default", keep: true } });
    logger.info("sent", { who: "call", durationMs: 7 });
    expect(lines).toEqual([["info", 'INFO  [api] sent (req:r0) (7ms) {"who":"call","keep":true}']]);
  });

  it("times an entry from its start", () => {
    vi.spyOn(Date, "now").mockReturnValue(1500);
    const lines = printed();
    createLogger("voice").timed("warn", "transcribed", 1000, { words: 3 });
    expect(lines).toEqual([["warn", 'WARN  [voice] transcribed (500ms) {"words":3}']]);
  });

  it("a child of a child joins the scopes and merges all default contexts", () => {
    const lines = printed();
    const child = createLogger("coaching", { defaultContext: { a: 1, b: 1 } })
      .child("engine", { b: 2, c: 2 })
      .child("queue", { c: 3 });
    child.info("spoken");
    expect(child.scope).toBe("coaching.engine.queue");
    expect(lines).toEqual([["info", 'INFO  [coaching.engine.queue] spoken {"a":1,"b":2,"c":3}']]);
  });

  it("a minimum level of warn silences debug and info, also in children", () => {
    const lines = printed();
    const logger = createLogger("data", { minLevel: "warn" });
    for (const target of [logger, logger.child("poll")]) {
      target.debug("d");
      target.info("i");
      target.timed("info", "t", 0);
      target.warn("w");
    }
    expect(lines).toEqual([
      ["warn", "WARN  [data] w"],
      ["warn", "WARN  [data.poll] w"],
    ]);
  });
});
