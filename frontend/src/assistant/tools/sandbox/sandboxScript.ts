// The scripts a code run's worker executes, as three modules of one graph:
//
// - the seal: whole top-level statements that keep a reference to
//   postMessage and then take every way to the network, to code loading and
//   to another global off the worker's global object and its whole prototype
//   chain;
// - the code: the model's code, pasted unchanged as the body of a function
//   that is the module's default export;
// - the harness, the worker's own script: it imports the seal first and the
//   code second, runs the code's function and posts the run's one answer.
//
// A module graph is parsed whole before any of it runs, and then runs its
// modules in the order they are imported, so the seal is done before the
// first statement built from the code. The code is a unit of its own: text
// that closes its function early is a syntax error of the code, or runs in
// the code's own module after the seal, and reaches neither the harness's
// state nor the seal's reference to postMessage.
//
// The code is outside input: a page read with the web-page tool can steer
// what the model writes. With these names gone and the page's policy
// refusing eval, Function and scripts from anywhere but the application
// itself, the code reaches no network, no storage and no page.

// What the seal removes before the code runs.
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

// Runs in the seal module: answers the name that could not be removed, or
// null. Written as a function so that the compiler checks it; its source text
// goes into the script.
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

// Runs in the harness module, after the seal and the code's module: runs the
// code's function `run` and posts its answer.
function harness(
  post: (message: unknown) => void,
  maxLines: number,
  run: (console: Record<"log" | "warn" | "error" | "info", (...values: unknown[]) => void>) => unknown,
): void {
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

// The seal module. A name it cannot remove is the run's answer, and its
// throw stops the graph before the code's module runs.
export function buildSealModule(): string {
  return [
    "export const post = self.postMessage.bind(self);",
    `const failed = (${sealWorkerGlobal.toString()})(self, ${JSON.stringify(REMOVED_GLOBALS)});`,
    "if (failed !== null) {",
    "  const error = `The sandbox could not remove ${failed}`;",
    "  post({ success: false, error, logs: [], executionTime: 0 });",
    "  throw new Error(error);",
    "}",
  ].join("\n");
}

// The code's module.
export function buildCodeModule(code: string): string {
  return [
    "export default function (console) {",
    // The worker's own objects of these names stay out of the code's reach.
    "const window = undefined, document = undefined, globalThis = undefined;",
    "const importScripts = undefined, XMLHttpRequest = undefined, WebSocket = undefined;",
    "const self = { postMessage: null };",
    "return (function () {",
    code,
    "})();",
    "}",
  ].join("\n");
}

// The worker's own script, given the addresses of the other two.
export function buildHarnessModule(sealUrl: string, codeUrl: string): string {
  return [
    `import { post } from ${JSON.stringify(sealUrl)};`,
    `import run from ${JSON.stringify(codeUrl)};`,
    `(${harness.toString()})(post, ${MAX_LOG_LINES}, run);`,
  ].join("\n");
}

// A classic script that only parses the code in the same body it has in its
// module and runs nothing of it: its first statement throws `sentinel`. A
// module that does not parse stops its worker with a bare error event, so
// this script is what names the code's syntax error.
export function buildSyntaxCheckScript(code: string, sentinel: string): string {
  return ['"use strict";', `throw ${JSON.stringify(sentinel)};`, buildCodeModule(code).replace(/^export default function/, "function body")].join(
    "\n",
  );
}
