// @vitest-environment jsdom
// The system message of a turn against golden files (the fixed texts as the
// model reads them), and the fetch of the maker's server's instructions.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildSystemPrompt } from "../../src/assistant/systemPrompt";
import { serverBaseUrl } from "../../src/config/baseUrls";
import { useCharacterStore } from "../../src/stores/characterStore";
import { type Character, presetCharacters } from "../../src/stores/characters";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";

const golden = (name: string) => readFileSync(join(import.meta.dirname, "../golden/systemPrompt", `${name}.txt`), "utf8");

function custom(id: string, role: string): Character {
  return { ...presetCharacters[0], id, name: "Nadia", role, systemPrompt: "You are Nadia: calm, numbers first.", isPreset: false };
}

beforeEach(() => {
  useCharacterStore.setState({
    activeCharacterId: "vector",
    characters: [...presetCharacters, custom("analyst", "data-analyst"), custom("strategist", "pit-wall-strategist")],
  });
});

describe("system prompt", () => {
  it.each<[string, string, string | undefined, string | null, boolean]>([
    ["vector-cloud-built-in", "vector", "en", null, true],
    ["vector-cloud-server-prompt-ja", "vector", "ja", "SERVER INSTRUCTIONS v7", true],
    ["missing-character-ollama-de", "gone", "de", "SERVER INSTRUCTIONS v7", false],
    ["data-analyst-custom-auto", "analyst", "auto", "SERVER INSTRUCTIONS v7", false],
    ["race-coach-ollama", "harbor-coach", undefined, null, false],
    ["unknown-role-ollama", "strategist", "en", null, false],
  ])("%s", (name, characterId, language, serverPrompt, isCloud) => {
    useCharacterStore.setState((state) => ({
      activeCharacterId: characterId,
      characters: [...state.characters, { ...custom("harbor-coach", "race-coach"), name: "Harbor" }],
    }));
    expect(buildSystemPrompt(language, serverPrompt, isCloud)).toBe(golden(name));
  });

  it("uses the built-in instructions while the server has delivered none", () => {
    expect(buildSystemPrompt("en", "", true)).toBe(buildSystemPrompt("en", null, true));
  });
});

type Answers = Record<string, FakeAnswer | FakeAnswer[]>;
const promptAnswer = (body: unknown, status = 200): FakeAnswer => ({ value: { status, body: JSON.stringify(body) } });

async function freshPromptModule(answers: Answers) {
  const bridge = installFakeBridge(window, { commands: { get_auth_token: { value: "tok" }, ...answers } });
  vi.resetModules();
  const module = await import("../../src/assistant/serverPrompt");
  const requests = () => bridge.calls.filter((call) => call.name === "http_request").map((call) => call.args);
  return { ...module, bridge, requests };
}

describe("server prompt", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["Date"], now: 10_000_000 }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("is fetched with the bearer token, held with its version, and asked for again only after 5 minutes", async () => {
    const infos: string[] = [];
    vi.spyOn(console, "info").mockImplementation((line: string) => infos.push(line.slice(13)));
    const { refreshServerPrompt, serverPromptCache, requests } = await freshPromptModule({
      http_request: [promptAnswer({ hasUpdate: true, prompt: "Server says hi", version: "v7" }), promptAnswer({ hasUpdate: false })],
    });
    await refreshServerPrompt();
    expect(requests()).toEqual([
      { url: `${serverBaseUrl}/api/ai/system-prompt`, method: "GET", headers: { Authorization: "Bearer tok" }, body: null },
    ]);
    expect(serverPromptCache).toEqual({ prompt: "Server says hi", version: "v7", fetchedAt: 10_000_000 });
    expect(infos).toEqual(['INFO  [ai] System prompt updated {"version":"v7"}']);

    vi.setSystemTime(10_000_000 + 299_999);
    await refreshServerPrompt();
    expect(requests()).toHaveLength(1);

    vi.setSystemTime(10_000_000 + 300_000);
    await refreshServerPrompt();
    expect(requests()[1].url).toBe(`${serverBaseUrl}/api/ai/system-prompt?currentVersion=v7`);
    expect(serverPromptCache).toEqual({ prompt: "Server says hi", version: "v7", fetchedAt: 10_300_000 });
  });

  // Only a completed request (any status) delays the next one by 5 minutes.
  it.each<[string, Answers, { fetchedAt: number; nextMountAsks: boolean; warning?: string }]>([
    ["an answer without an update", { http_request: promptAnswer({ hasUpdate: false, prompt: "ignored" }) }, { fetchedAt: 10_000_000, nextMountAsks: false }],
    ["an empty prompt", { http_request: promptAnswer({ prompt: "" }) }, { fetchedAt: 10_000_000, nextMountAsks: false }],
    ["a failure status", { http_request: promptAnswer({ error: "nope" }, 500) }, { fetchedAt: 10_000_000, nextMountAsks: false }],
    ["no sign-in", { get_auth_token: { value: null } }, { fetchedAt: 0, nextMountAsks: false }],
    [
      "a transport failure",
      { http_request: { error: "Request failed: Could not connect to server" } },
      { fetchedAt: 0, nextMountAsks: true, warning: 'WARN  [ai] Failed to fetch cloud prompt {"error":"Request failed: Could not connect to server"}' },
    ],
    [
      "an unreadable body",
      { http_request: { value: { status: 200, body: "<html>" } } },
      { fetchedAt: 0, nextMountAsks: true, warning: "WARN  [ai] Failed to fetch cloud prompt" },
    ],
  ])("%s", async (_, answers, expected) => {
    const warnings: string[] = [];
    vi.spyOn(console, "warn").mockImplementation((line: string) => warnings.push(line.slice(13)));
    const { refreshServerPrompt, serverPromptCache, requests } = await freshPromptModule(answers);
    await refreshServerPrompt();
    expect(serverPromptCache).toEqual({ prompt: null, version: null, fetchedAt: expected.fetchedAt });
    if (expected.warning) expect(warnings[0]).toContain(expected.warning);
    else expect(warnings).toEqual([]);
    const before = requests().length;
    await refreshServerPrompt();
    expect(requests().length - before).toBe(expected.nextMountAsks ? 1 : 0);
  });

  it("sends one request while one is in flight", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const { refreshServerPrompt, requests } = await freshPromptModule({
      http_request: { value: { status: 200, body: JSON.stringify({ prompt: "p" }) }, delayMs: 5 },
    });
    vi.useRealTimers();
    await Promise.all([refreshServerPrompt(), refreshServerPrompt()]);
    expect(requests()).toHaveLength(1);
  });
});
