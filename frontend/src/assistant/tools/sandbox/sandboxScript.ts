// The script a code run's worker executes: the model's code, pasted
// unchanged as the body of a function, inside a harness that first takes
// every way to the network, to code loading and to another global off the
// worker's global object and its whole prototype chain, and then posts the
// run's one answer.
//
// The code is outside input: a page read with the web-page tool can steer
// what the model writes. With these names gone and the page's policy
// refusing eval and Function, the code reaches no network, no storage and no
// page; breaking out of its function body only changes its own answer.

// What the harness removes before the code runs. Its own answer goes out
// through a reference to postMessage it keeps from before.
export const REMOVED_GLOBALS: readonly string[] = [
  "fetch",
  "XMLHttpRequest",
  "WebSocket",
  "EventSource",
  "WebTransport",
  "importScripts",
  "indexedDB",
  "caches",
  "BroadcastChannel",
  "Worker",
  "SharedWorker",
  "postMessage",
];

// A run keeps at most this many log lines.
export const MAX_LOG_LINES = 100;

// Runs in the worker, before the code: answers the name that could not be
// removed, or null. Written as a function so that the compiler checks it;
// its source text goes into the script.
function sealWorkerGlobal(global: object, names: readonly string[]): string | null {
  for (const name of names) {
    for (let holder: object | null = global; holder !== null; holder = Object.getPrototypeOf(holder)) {
      if (!Object.prototype.hasOwnProperty.call(holder, name)) continue;
      if (!Reflect.deleteProperty(holder, name)) return name;
    }
    // Nor may the code put one back under the same name.
    if (!Reflect.defineProperty(global, name, { value: undefined, writable: false, enumerable: false, configurable: false })) return name;
  }
  return null;
}

// Runs in the worker: the harness around the code's function `run`.
function harness(
  global: { postMessage(message: unknown): void },
  names: readonly string[],
  maxLines: number,
  seal: typeof sealWorkerGlobal,
  run: (console: Record<"log" | "warn" | "error" | "info", (...values: unknown[]) => void>) => unknown,
): void {
  const post = global.postMessage.bind(global);
  const failed = seal(global, names);
  if (failed !== null) {
    post({ success: false, error: `The sandbox could not remove ${failed}`, logs: [], executionTime: 0 });
    return;
  }
  const lines: string[] = [];
  let lastLine: string | null = null;
  const textOf = (value: unknown): string => {
    if (value === null || typeof value === "object") {
      try {
        return JSON.stringify(value) ?? String(value);
      } catch {
        return String(value);
      }
    }
    return String(value);
  };
  const capture = (...values: unknown[]) => {
    lastLine = values.map(textOf).join(" ");
    if (lines.length < maxLines) lines.push(lastLine);
  };
  const sandboxConsole = { log: capture, warn: capture, error: capture, info: capture };
  const messageOf = (error: unknown) =>
    error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);
  const started = Date.now();
  try {
    const value = run(sandboxConsole);
    post({ success: true, returnValue: value === undefined ? lastLine : value, logs: lines, executionTime: Date.now() - started });
  } catch (error) {
    // Also a result that cannot be posted (a function, for example).
    post({ success: false, error: messageOf(error), logs: lines, executionTime: Date.now() - started });
  }
}

export function buildSandboxScript(code: string): string {
  return [
    '"use strict";',
    `(${harness.toString()})(self, ${JSON.stringify(REMOVED_GLOBALS)}, ${MAX_LOG_LINES}, ${sealWorkerGlobal.toString()}, function (console) {`,
    // The worker's own objects of these names stay out of the code's reach.
    "const window = undefined, document = undefined, globalThis = undefined;",
    "const importScripts = undefined, XMLHttpRequest = undefined, WebSocket = undefined;",
    "const self = { postMessage: null };",
    "return (function () {",
    code,
    "})();",
    "});",
  ].join("\n");
}
