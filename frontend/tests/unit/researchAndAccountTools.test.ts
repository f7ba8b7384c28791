// @vitest-environment jsdom
// The web search, the iRacing data query and the account profile against the
// scripted server-side tool call and HTTP commands.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ToolArguments } from "../../src/assistant/assistantTool";
import { serverBaseUrl } from "../../src/config/baseUrls";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { toolNamed } from "../support/tools";

afterEach(() => vi.restoreAllMocks());

const ok = (value: unknown): FakeAnswer => ({ value });

async function call(name: string, args: ToolArguments, commands: Record<string, FakeAnswer>) {
  const bridge = installFakeBridge(window, { commands });
  const warnings: string[] = [];
  vi.spyOn(console, "warn").mockImplementation((...values: unknown[]) => warnings.push(values.join(" ").replace(/^\S+ /, "")));
  vi.resetModules();
  const [{ cloudTools }, { profileTools }] = await Promise.all([
    import("../../src/assistant/tools/cloudTools"),
    import("../../src/assistant/tools/profileTools"),
  ]);
  const outcome = await toolNamed([...cloudTools, ...profileTools], name).execute(args);
  return { outcome, warnings, sent: (command: string) => bridge.calls.filter((c) => c.name === command).map((c) => c.args) };
}

describe("web_search", () => {
  const reply = { answer: "Brake at the 150 board.", results: [{ url: "https://a.example/spa", source: "web", title: "Spa guide" }], source: "tavily" };

  it.each<[ToolArguments, Record<string, unknown>]>([
    [{ query: "Spa braking points" }, { query: "Spa braking points", numResults: 5, includeAnswer: true }],
    [{ query: "q", numResults: 25, includeAnswer: false }, { query: "q", numResults: 10, includeAnswer: false }],
    [{ query: "q", numResults: 0 }, { query: "q", numResults: 5, includeAnswer: true }],
    [{ query: "q", numResults: 3 }, { query: "q", numResults: 3, includeAnswer: true }],
  ])("%j asks the server for %j", async (args, sentArgs) => {
    const { outcome, sent } = await call("web_search", args, { cloud_tool_call: ok(reply) });
    expect(sent("cloud_tool_call")).toEqual([{ toolName: "web_search", args: sentArgs }]);
    expect(outcome).toEqual({ success: true, data: { query: args.query, answer: reply.answer, results: reply.results, resultCount: 1, source: "tavily" } });
  });

  it.each<[string, FakeAnswer]>([
    ["signed out", { error: "Not authenticated. Please log in first." }],
    ["a server failure", { error: "Cloud tool failed: upstream timeout" }],
    ["a reply without a result list", ok({ answer: "no idea" })],
  ])("%s: two placeholder results and the note, with a warning", async (_, answer) => {
    const { outcome, warnings } = await call("web_search", { query: "Spa" }, { cloud_tool_call: answer });
    expect(outcome.success).toBe(true);
    expect(outcome.data).toMatchObject({ query: "Spa", resultCount: 2, mock: true, note: "Configure TAVILY_API_KEY for real-time web search" });
    const results = (outcome.data as { results: { title: string; url: string; snippet: string }[] }).results;
    expect(results.map((r) => r.title)).toEqual(["Racing Guide for: Spa", "Track Tips and Racing Lines"]);
    expect(results.map((r) => r.snippet)).toEqual([
      "Comprehensive racing techniques and tips for improving your lap times...",
      "Learn the optimal racing line, braking points, and corner techniques...",
    ]);
    expect(warnings).toEqual(["WARN  [ai] Web search API not available, using mock data"]);
  });
});

describe("iracing_data", () => {
  it("answers the reply's data unchanged, nothing without it, and placeholder data when the server fails", async () => {
    const data = { iRating: 2310 };
    const answered = await call("iracing_data", { dataType: "driver_stats", driverId: "77" }, { cloud_tool_call: ok({ data }) });
    expect(answered.sent("cloud_tool_call")).toEqual([{ toolName: "iracing_data", args: { dataType: "driver_stats", driverId: "77" } }]);
    expect(answered.outcome).toEqual({ success: true, data });
    expect((await call("iracing_data", { dataType: "series_info" }, { cloud_tool_call: ok({}) })).outcome).toEqual({ success: true, data: undefined });
    const failed = await call("iracing_data", { dataType: "career_stats" }, { cloud_tool_call: { error: "Session expired. Please log in again." } });
    expect(failed.outcome).toEqual({ success: true, data: { dataType: "career_stats", message: "iRacing data integration coming soon", mock: true } });
    expect(failed.warnings).toEqual(["WARN  [ai] iRacing data API not available, using mock data"]);
  });
});

describe("get_user_profile", () => {
  const profileAnswer = (user: Record<string, unknown>, status = 200): FakeAnswer => ok({ status, body: JSON.stringify({ user }) });

  it("reads the account with the session token; an empty name is Racer", async () => {
    const { outcome, sent } = await call("get_user_profile", {}, {
      get_auth_token: ok("tok-9"),
      http_request: profileAnswer({ email: "sam@example.com", name: "", createdAt: "2024-03-15T12:00:00Z" }),
    });
    expect(sent("http_request")).toEqual([
      { url: `${serverBaseUrl}/api/kw/profile`, method: "GET", headers: { Authorization: "Bearer tok-9", "Content-Type": "application/json" }, body: null },
    ]);
    expect(outcome).toEqual({ success: true, data: { email: "sam@example.com", name: "Racer", memberSince: "March 2024" } });
  });

  it.each<[string, Record<string, FakeAnswer>, string]>([
    ["signed out", { get_auth_token: ok(null) }, "Not authenticated. Please log in first."],
    ["a failure status", { get_auth_token: ok("t"), http_request: ok({ status: 500, body: "oops" }) }, "Failed to fetch profile: 500"],
    ["a body that is not JSON", { get_auth_token: ok("t"), http_request: ok({ status: 200, body: "<html>" }) }, "Unexpected token"],
    ["a refused request", { get_auth_token: ok("t"), http_request: { error: "HTTP request failed: Could not resolve host" } }, "Failed to get profile"],
  ])("%s", async (_, commands, error) => {
    const { outcome } = await call("get_user_profile", {}, commands);
    expect(outcome.success).toBe(false);
    expect(outcome.error).toContain(error);
  });
});
