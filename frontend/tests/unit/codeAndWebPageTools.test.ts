// @vitest-environment jsdom
// The code tool's checks and its worker's modules (run here in a separate
// script context standing in for the worker's global), and the web page tool:
// its refusals, its request and the page text it extracts.
import { runInNewContext } from "node:vm";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ToolArguments } from "../../src/assistant/assistantTool";
import { buildCodeModule, buildHarnessModule, buildSealModule, REMOVED_GLOBALS } from "../../src/assistant/tools/sandbox/sandboxScript";
import { extractPageText } from "../../src/assistant/tools/webPage/extractPageText";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { toolNamed } from "../support/tools";

afterEach(() => vi.restoreAllMocks());

async function call(name: string, args: ToolArguments, commands: Record<string, FakeAnswer> = {}) {
  const bridge = installFakeBridge(window, { commands });
  vi.resetModules();
  const { agentTools } = await import("../../src/assistant/tools/agentTools");
  const outcome = await toolNamed(agentTools, name).execute(args);
  return { outcome, sent: bridge.calls };
}

// A stand-in for a worker's global: the names to remove partly on the object
// itself and partly on its prototype, as engines place them.
function workerGlobal(changes: (scope: Record<string, unknown>, proto: Record<string, unknown>) => void = () => undefined) {
  const posted: Record<string, unknown>[] = [];
  const proto: Record<string, unknown> = {
    postMessage(message: Record<string, unknown>) {
      posted.push(structuredClone(message));
    },
    fetch: () => "fetched",
    importScripts: () => undefined,
  };
  const scope = Object.create(proto) as Record<string, unknown>;
  for (const name of ["XMLHttpRequest", "WebSocket", "EventSource", "indexedDB", "caches", "BroadcastChannel", "Worker"]) scope[name] = { real: name };
  changes(scope, proto);
  return { scope, proto, posted };
}

// A script context has no modules: the worker's three, in the order they
// run, as one script, each import and export turned into the binding it makes.
function asOneScript(code: string): string {
  return [buildSealModule(), buildCodeModule(code), buildHarnessModule("seal", "code")]
    .join(";\n")
    .replace(/^import .*$/gm, "")
    .replace(/^export const /gm, "const ")
    .replace(/^export default function/gm, "const run = function");
}

function runScript(code: string, global = workerGlobal()) {
  try {
    runInNewContext(asOneScript(code), { self: global.scope, structuredClone });
  } catch {
    // What stops the graph stops this script the same way.
  }
  return global;
}

describe("the code run's worker script", () => {
  it.each<[string, string, Record<string, unknown>]>([
    ["a returned value", "return 6 * 7", { success: true, returnValue: 42, logs: [] }],
    ["only a log line: the line as text", "console.log(6 * 7)", { success: true, returnValue: "42", logs: ["42"] }],
    ["a bare expression: nothing", "6 * 7", { success: true, returnValue: null, logs: [] }],
    [
      "log arguments joined, objects, arrays and null as JSON",
      'console.info("lap", 3, {t: 92.5}, [1, 2], null, undefined); console.warn("w"); return undefined',
      { success: true, returnValue: "w", logs: ['lap 3 {"t":92.5} [1,2] null undefined', "w"] },
    ],
    ["an object that is not JSON as plain text", "const o = {}; o.self = o; console.error(o); return [1]", { success: true, returnValue: [1], logs: ["[object Object]"] }],
    ["a thrown error's message", 'console.log("before"); throw new RangeError("bad lap")', { success: false, error: "bad lap", logs: ["before"] }],
    ["a thrown text", 'throw "no fuel data"', { success: false, error: "no fuel data", logs: [] }],
    ["a result that cannot be posted", "return () => 1", { success: false }],
  ])("%s", (_, code, expected) => {
    const { posted } = runScript(code);
    expect(posted).toHaveLength(1);
    expect(posted[0]).toMatchObject(expected);
    expect(typeof posted[0].executionTime).toBe("number");
  });

  it("keeps the first 100 log lines, answering the last line without a return", () => {
    const [answer] = runScript('for (let i = 1; i <= 150; i++) console.log("line " + i)').posted;
    expect(answer.logs).toEqual(Array.from({ length: 100 }, (_, i) => `line ${i + 1}`));
    expect(answer.returnValue).toBe("line 150");
  });

  it("the worker's own objects are shadowed, and self offers no postMessage", () => {
    const [answer] = runScript(
      "return [typeof window, typeof document, typeof globalThis, typeof importScripts, typeof XMLHttpRequest, typeof WebSocket, self.postMessage]",
    ).posted;
    expect(answer.returnValue).toEqual(["undefined", "undefined", "undefined", "undefined", "undefined", "undefined", null]);
  });

  it("takes every network and loading entry point off the global and its prototypes before the code runs, for good", () => {
    const global = runScript("return 1");
    for (const name of REMOVED_GLOBALS) {
      expect(global.scope[name], name).toBeUndefined();
      expect(Object.getOwnPropertyDescriptor(global.scope, name), name).toMatchObject({ value: undefined, writable: false, configurable: false });
      expect(Object.prototype.hasOwnProperty.call(global.proto, name), name).toBe(false);
    }
    expect(global.posted).toEqual([expect.objectContaining({ success: true, returnValue: 1 })]);
  });

  it("runs nothing when an entry point cannot be removed", () => {
    const global = workerGlobal((scope) => Object.defineProperty(scope, "caches", { value: { real: "caches" }, configurable: false }));
    (global.scope as { ran?: boolean }).ran = false;
    runScript("self.ran = true; return 1", global);
    expect(global.posted).toEqual([{ success: false, error: "The sandbox could not remove caches", logs: [], executionTime: 0 }]);
  });
});

describe("run_code", () => {
  it.each<[string, ToolArguments, string]>([
    ["no code", {}, "No code provided"],
    ["blank code", { code: " \n\t " }, "No code provided"],
    ["code longer than 10,000 characters", { code: `return ${"1+".repeat(5000)}1` }, "Code too long (max 10000 characters)"],
  ])("%s is refused before any worker starts", async (_, args, error) => {
    // This page has no workers: a run would fail another way.
    expect((await call("run_code", args)).outcome).toEqual({ success: false, error });
  });
});

describe("extractPageText", () => {
  it.each<[string, string, number, { title: string; text: string; truncated: boolean }]>([
    ["a page without a title", "<p>Turn 1</p>", 100, { title: "", text: "Turn 1", truncated: false }],
    [
      "the title with its entities decoded in order, trimmed",
      '<head><title lang="en">  Eau Rouge &amp; Raidillon &#39;guide&#39; &quot;2024&quot; &amp;lt;</title></head>',
      100,
      { title: "Eau Rouge & Raidillon 'guide' \"2024\" <", text: "Eau Rouge & Raidillon 'guide' \"2024\" <", truncated: false },
    ],
    [
      "scripts, styles, navigation, header, footer and comments removed",
      '<header>Menu</header><nav><a>Home</a></nav><script type="module">var a = "<p>";</script><style>p{}</style><!-- <p>hidden</p> --><p>Brake at 150</p><footer>©</footer>',
      100,
      { title: "", text: "Brake at 150", truncated: false },
    ],
    [
      "nested lists and paragraphs as lines with single empty lines between",
      "<article><h2>Setup</h2><ul><li>Wing <b>5</b></li>\n  <li>ARB&nbsp;3</li></ul><p>Tyres:\t\t27&NBSP;psi</p></article>",
      100,
      { title: "", text: "Setup\n\nWing 5 \n\nARB 3\n\nTyres: 27 psi", truncated: false },
    ],
    ["a line break stays one", "Left<br>Right", 100, { title: "", text: "Left\nRight", truncated: false }],
    ["tags named like block tags count too", "a<thead>b</thead><link>c<span>d</span>e", 100, { title: "", text: "a\nb\n\nc d e", truncated: false }],
    ["a text over the limit is cut with the note", "<p>0123456789</p>", 4, { title: "", text: "0123\n\n... (content truncated)", truncated: true }],
  ])("%s", (_, html, limit, expected) => {
    expect(extractPageText(html, limit)).toEqual(expected);
  });
});

describe("fetch_webpage", () => {
  const page = (status: number, body: string): FakeAnswer => ({ value: { status, body } });

  it.each<[unknown, string]>([
    ["not a url", "Invalid URL format"],
    [undefined, "Invalid URL format"],
    ["ftp://files.example.com/setup.sto", "Only http:// and https:// URLs are supported"],
    ["file:///etc/passwd", "Only http:// and https:// URLs are supported"],
    ["http://localhost:11434/api/tags", "Cannot fetch local/private network URLs"],
    ["http://LOCALHOST/", "Cannot fetch local/private network URLs"],
    ["http://127.0.0.1/", "Cannot fetch local/private network URLs"],
    ["http://0.0.0.0/", "Cannot fetch local/private network URLs"],
    ["http://[::1]:8080/", "Cannot fetch local/private network URLs"],
    ["http://10.0.0.5/", "Cannot fetch local/private network URLs"],
    ["https://192.168.1.1/admin", "Cannot fetch local/private network URLs"],
    ["http://172.20.1.1/", "Cannot fetch local/private network URLs"],
    ["http://printer.local/", "Cannot fetch local/private network URLs"],
  ])("%j is refused without a request: %s", async (url, error) => {
    const { outcome, sent } = await call("fetch_webpage", { url }, { http_request: page(200, "") });
    expect(outcome).toEqual({ success: false, error });
    expect(sent).toEqual([]);
  });

  it("asks the native side for a public-only GET and answers the page's text", async () => {
    const html = "<html><head><title>Spa guide</title></head><body><p>Braking &amp; turn-in</p></body></html>";
    const { outcome, sent } = await call("fetch_webpage", { url: "http://172.32.0.1/guide" }, { http_request: page(200, html) });
    expect(sent).toEqual([
      {
        name: "http_request",
        args: {
          url: "http://172.32.0.1/guide",
          method: "GET",
          headers: { "User-Agent": "Mozilla/5.0 (compatible; Kerbwise/1.0)", Accept: "text/html,application/xhtml+xml,text/plain,*/*" },
          body: null,
          publicOnly: true,
        },
      },
    ]);
    expect(outcome).toEqual({
      success: true,
      data: { url: "http://172.32.0.1/guide", title: "Spa guide", content: "Spa guide \nBraking & turn-in", contentLength: 28, contentType: "text/html", truncated: false },
    });
  });

  it.each<[number | undefined, number]>([
    [undefined, 20000],
    [0, 20000],
    [500, 500],
    [500000, 100000],
  ])("maxLength %j keeps %i characters before the note", async (maxLength, kept) => {
    const { outcome } = await call("fetch_webpage", { url: "https://example.com/", maxLength }, { http_request: page(200, "x".repeat(150000)) });
    const data = outcome.data as { content: string; contentLength: number; truncated: boolean };
    expect(data.content).toBe(`${"x".repeat(kept)}\n\n... (content truncated)`);
    expect(data.contentLength).toBe(kept + 25);
    expect(data.truncated).toBe(true);
  });

  it.each<[FakeAnswer, string]>([
    [page(404, "not here"), "HTTP 404"],
    [{ error: "HTTP request failed: refused to connect to 10.1.2.3 (intranet.example.com): not a public address" }, "Failed to fetch URL: HTTP request failed: refused to connect to 10.1.2.3 (intranet.example.com): not a public address"],
  ])("a failed fetch: %j", async (answer, error) => {
    expect((await call("fetch_webpage", { url: "https://intranet.example.com/" }, { http_request: answer })).outcome).toEqual({ success: false, error });
  });
});
