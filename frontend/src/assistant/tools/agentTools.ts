// The agent group: running a short program and reading a web page.

import { httpRequest } from "../../lib/httpRequest";
import { log } from "../../lib/logger";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { errorMessage, fail, toolFailure, type ToolOutcome, succeed } from "../toolOutcome";
import { runSandboxed } from "./sandbox/runSandboxed";
import { checkFetchableAddress } from "./webPage/fetchableAddress";
import { extractPageText } from "./webPage/extractPageText";

export const SANDBOX_TIMEOUT_MS = 5000;
export const MAX_CODE_CHARS = 10000;
export const MAX_FETCH_CHARS = 100000;
const DEFAULT_FETCH_CHARS = 20000;

async function runCode(args: ToolArguments): Promise<ToolOutcome> {
  const code = typeof args.code === "string" ? args.code : "";
  if (code.trim() === "") return fail("No code provided");
  if (code.length > MAX_CODE_CHARS) return fail(`Code too long (max ${MAX_CODE_CHARS} characters)`);
  try {
    const run = await runSandboxed(code, SANDBOX_TIMEOUT_MS);
    return succeed({ result: run.returnValue, logs: run.logs, executionTime: run.executionTime });
  } catch (error) {
    return fail(`Code execution failed: ${errorMessage(error)}`);
  }
}

async function fetchWebpage(args: ToolArguments): Promise<ToolOutcome> {
  const requested = typeof args.maxLength === "number" && args.maxLength !== 0 ? args.maxLength : DEFAULT_FETCH_CHARS;
  const limit = Math.min(requested, MAX_FETCH_CHARS);
  const address = checkFetchableAddress(args.url);
  if ("refused" in address) return fail(address.refused);
  try {
    const answer = await httpRequest(address.url.href, {
      headers: { "User-Agent": "Mozilla/5.0 (compatible; Kerbwise/1.0)", Accept: "text/html,application/xhtml+xml,text/plain,*/*" },
      publicOnly: true,
    });
    if (!answer.ok) return fail(`HTTP ${answer.status}`);
    const page = extractPageText(await answer.text(), limit);
    return succeed({
      url: args.url,
      title: page.title,
      content: page.text,
      contentLength: page.text.length,
      contentType: "text/html",
      truncated: page.truncated,
    });
  } catch (error) {
    return toolFailure(error, "Failed to fetch URL");
  }
}

export const agentTools: AssistantTool[] = [
  {
    name: "run_code",
    description: [
      "Execute JavaScript code for calculations, data processing, or analysis. Returns the result of the last expression or console.log output.",
      "",
      "Use cases:",
      "- Calculate fuel strategy: laps remaining, fuel per lap, pit window",
      "- Analyze lap times: averages, deltas, consistency, trends",
      "- Compare driver stats: iRating differences, pace deltas",
      "- Convert units: mph↔kph, liters↔gallons, seconds↔lap time format",
      "- Process data from other tool results: sorting, filtering, aggregating",
      "- Any math or data transformation",
      "",
      "The code runs in a sandboxed environment with no access to DOM, network, or file system.",
      "Available: Math, JSON, Date, Array, Object, Map, Set, String, Number, console.log.",
      "Use console.log() to output intermediate values. The last expression value is returned as the result.",
    ].join("\n"),
    category: "utility",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        code: {
          type: "string",
          description: "JavaScript code to execute. Use console.log() for output. Last expression is returned.",
        },
      },
      required: ["code"],
    },
    execute: runCode,
  },
  {
    name: "fetch_webpage",
    description: [
      "Fetch a webpage URL and extract its text content. Use this after web_search to read full articles, track guides, setup how-tos, or any webpage.",
      "",
      "Returns the page title and extracted text content (HTML tags stripped).",
      "Works with any public URL — no CORS restrictions.",
      "",
      "Chain with web_search: first search to find URLs, then fetch_webpage to read content.",
    ].join("\n"),
    category: "research",
    location: "local",
    rateLimit: 10,
    cacheable: true,
    cacheTTL: 300,
    parameters: {
      type: "object",
      properties: {
        url: { type: "string", description: "The URL to fetch. Must be a valid http:// or https:// URL." },
        maxLength: { type: "number", description: "Maximum characters to return (default: 20000, max: 100000)" },
      },
      required: ["url"],
    },
    execute: fetchWebpage,
  },
];

export function registerAgentTools(): void {
  registerToolGroup(agentTools, (count) => log.ai.debug("Registered agent tools", { count }));
}
