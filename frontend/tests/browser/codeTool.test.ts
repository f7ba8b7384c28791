// The code tool in the built page in Chromium, under the policy the
// application ships: its answers, what its worker can reach, and the time
// limit that stops an endless run without harming the next.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ToolOutcome } from "../../src/assistant/toolOutcome";
import { launchChromium, pageUrl, pageWithBridge, policyRefusals } from "./chromium";

let browser: Browser;
let page: Page;

beforeAll(async () => {
  browser = await launchChromium();
  ({ page } = await pageWithBridge(browser, { commands: { session_db_init: { value: null } } }));
  await page.goto(pageUrl());
  await page.waitForFunction(() => window.__kerbwiseTools !== undefined);
});
afterAll(async () => {
  await browser?.close();
});

const runCode = (code: string) =>
  page.evaluate((code) => window.__kerbwiseTools!.execute("run_code", { code }), code) as Promise<ToolOutcome>;

describe("run_code in Chromium", () => {
  it.each<[string, string, unknown]>([
    ["a returned value", "return 6 * 7", 42],
    ["only a log line: the line", "console.log(6 * 7)", "42"],
    ["a bare expression: nothing", "6 * 7", null],
    ["the fetch entry point is gone", "return typeof fetch", "undefined"],
    ["so is the worker's web socket", "return typeof self.WebSocket", "undefined"],
    [
      "every network and loading name, on the global and on the prototypes the interfaces expose",
      `const names = ["fetch", "XMLHttpRequest", "WebSocket", "EventSource", "WebTransport", "importScripts", "indexedDB", "caches", "BroadcastChannel", "Worker", "SharedWorker", "postMessage"];
       const prototypes = [DedicatedWorkerGlobalScope.prototype, WorkerGlobalScope.prototype, EventTarget.prototype];
       const left = names.filter((name) => prototypes.some((prototype) => Object.hasOwn(prototype, name)));
       return [left, typeof fetch, typeof XMLHttpRequest, typeof WebSocket, typeof EventSource, typeof indexedDB, typeof caches,
               typeof BroadcastChannel, typeof Worker, typeof window, typeof document, self.postMessage];`,
      [[], "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", null],
    ],
  ])("%s", async (_, code, result) => {
    const outcome = await runCode(code);
    expect(outcome).toMatchObject({ success: true, data: { result } });
  });

  it("keeps 100 of 150 log lines and answers the last; a result over 50,000 characters comes back cut", async () => {
    const logged = await runCode('for (let i = 1; i <= 150; i++) console.log("line " + i)');
    const data = logged.data as { result: unknown; logs: string[] };
    expect(data.logs).toHaveLength(100);
    expect(data.result).toBe("line 150");
    const large = await runCode('return Array.from({ length: 10000 }, (_, i) => ({ lap: i, time: 92.5 }))');
    const result = (large.data as { result: string }).result;
    expect(result).toHaveLength(50000 + "... (truncated)".length);
    expect(result.endsWith("... (truncated)")).toBe(true);
  });

  it.each<[string, string, RegExp]>([
    ["code that throws", 'throw new Error("no fuel data")', /^Code execution failed: no fuel data$/],
    ["code that does not parse", "return (", /^Code execution failed: .+/],
    ["code that needs eval, which the policy refuses", 'return eval("1 + 1")', /^Code execution failed: .*(eval|unsafe-eval|Content Security Policy)/i],
    ["code that makes the global object with Function", 'return Function("return this")().fetch', /^Code execution failed: .*(eval|unsafe-eval|Content Security Policy)/i],
    ["a result the worker cannot post", "return () => 1", /^Code execution failed: .*could not be cloned/],
  ])("%s fails with the tool's text", async (_, code, error) => {
    const outcome = await runCode(code);
    expect(outcome.success).toBe(false);
    expect(outcome.error).toMatch(error);
  });

  it("stops an endless loop at 5 s, and the next run works", async () => {
    const started = Date.now();
    const endless = await runCode("while (true) {}");
    expect(endless).toEqual({ success: false, error: "Code execution failed: Code execution timed out after 5000ms" });
    expect(Date.now() - started).toBeGreaterThanOrEqual(5000);
    expect(await runCode("return 'after'")).toMatchObject({ success: true, data: { result: "after" } });
  }, 20000);

  it("the page's own policy refused nothing of the page while the workers ran", async () => {
    expect(await policyRefusals(page)).toEqual([]);
  });
});
