// @vitest-environment jsdom
// The chat turn through its hook, against the scripted bridge: what is
// stored and when, what the model is sent, the guard against a second turn,
// the conversation a reply lands in, and the provider settings kept in step.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AssistantTool } from "../../src/assistant/assistantTool";
import type { ToolOutcome } from "../../src/assistant/toolOutcome";
import { serverBaseUrl } from "../../src/config/baseUrls";
import type { Character } from "../../src/stores/characters";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { acting, renderHook, starting } from "../support/renderHook";
import { clearStorage, seed } from "../support/storage";
import { eventually } from "../support/eventually";

const ok = (value: unknown): FakeAnswer => ({ value });
const text = (content: string, delayMs?: number): FakeAnswer => ({ value: { content, tool_calls: null, finish_reason: "stop" }, delayMs });
const toolCalls = (...calls: [string, string, unknown][]): FakeAnswer =>
  ok({ content: "", tool_calls: calls.map(([id, name, args]) => ({ id, name, arguments: args })), finish_reason: "tool_calls" });

let logLines: string[];

beforeEach(() => {
  clearStorage();
  logLines = [];
  for (const level of ["log", "debug", "info", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => logLines.push(values.join(" ").replace(/^\d\d:\d\d:\d\d\.\d{3} /, "")));
});

afterEach(() => vi.restoreAllMocks());

// A fresh page: every module and store anew, over a bridge with these answers.
async function page(commands: Record<string, FakeAnswer | FakeAnswer[]> = {}) {
  const bridge = installFakeBridge(window, {
    commands: { session_db_init: ok(null), get_auth_token: ok(null), set_llm_config: ok(null), ...commands },
  });
  vi.resetModules();
  const [{ useAssistantChat }, { useConversationStore }, { useCharacterStore }, { useSettingsStore }, { toolRegistry }, prompts] = await Promise.all([
    import("../../src/assistant/useAssistantChat"),
    import("../../src/stores/conversationStore"),
    import("../../src/stores/characterStore"),
    import("../../src/stores/settingsStore"),
    import("../../src/assistant/toolRegistry"),
    import("../../src/assistant/systemPromptTexts"),
  ]);
  const conversations = () => useConversationStore.getState();
  const messages = () => conversations().currentConversation?.messages ?? [];
  const sent = (name: string) => bridge.calls.filter((call) => call.name === name).map((call) => call.args);
  const chatRequests = () => sent("chat_with_llm").map((args) => args.request as { messages: { role: string; content: unknown }[]; tools: unknown });
  const useCharacter = (changes: Partial<Character>) =>
    useCharacterStore.setState((state) => ({
      characters: state.characters.map((character) => (character.id === state.activeCharacterId ? { ...character, ...changes } : character)),
    }));
  return { bridge, useAssistantChat, useConversationStore, useSettingsStore, toolRegistry, prompts, conversations, messages, sent, chatRequests, useCharacter };
}

function tool(name: string, execute: AssistantTool["execute"]): AssistantTool {
  return { name, description: `${name} tool`, category: "historical", location: "local", parameters: { type: "object", properties: {} }, execute };
}

// Long enough for a test's checks between the request and its answer.
const replyDelayMs = 200;

const ollamaCharacter = { model: { provider: "ollama" as const, modelId: "llama3.1" } };

describe("a turn with the local model server", () => {
  it("stores the message and a thinking placeholder, asks once without tools, then writes the reply", async () => {
    const p = await page({ chat_with_llm: text("Fuel for 12 laps.", replyDelayMs) });
    p.useCharacter(ollamaCharacter);
    const seen: string[] = [];
    const chat = await renderHook(() =>
      p.useAssistantChat({ onThinking: (message) => seen.push(`thinking ${message}`), onResponse: (reply) => seen.push(`response ${reply}`) }),
    );
    expect(p.sent("set_llm_config")).toEqual([
      { config: { provider_type: "ollama", endpoint: "http://localhost:11434", model: "llama3.1", temperature: 1, max_tokens: 1024 } },
    ]);

    // The model is asked before the turn's first wait.
    const turn = await starting(() => chat.current.sendMessage("How much fuel do I need?"));
    expect(p.chatRequests()).toHaveLength(1);
    expect(chat.current.isProcessing).toBe(true);
    expect(p.conversations().isStreaming).toBe(true);
    const [question, placeholder] = p.messages();
    expect(question).toMatchObject({ role: "user", channel: "general", content: "How much fuel do I need?" });
    expect(placeholder).toMatchObject({
      role: "assistant",
      channel: "general",
      content: "",
      isThinking: true,
      characterId: "vector",
      characterName: "Vector",
      runtimeMeta: { modelProvider: "ollama", modelId: "llama3.1", allowProactiveCoaching: true, allowHighPriorityVoice: true },
    });

    expect(await turn.finished()).toBe("Fuel for 12 laps.");
    expect(chat.current.isProcessing).toBe(false);
    expect(p.conversations()).toMatchObject({ isStreaming: false, streamingContent: "Fuel for 12 laps." });
    expect(p.messages()[1]).toMatchObject({ content: "Fuel for 12 laps.", isThinking: false });
    expect(p.messages()[1].toolCalls).toBeUndefined();
    const [request] = p.chatRequests();
    expect(request.tools).toBeNull();
    expect(request.messages.map((m) => m.role)).toEqual(["system", "user"]);
    expect(request.messages[0].content).toMatch(new RegExp(`${p.prompts.SHORT_SYSTEM_PROMPT.replace(/[[\]().*+?^$]/g, "\\$&")}$`));
    expect(seen).toEqual(["thinking Thinking...", "response Fuel for 12 laps."]);
  });

  it("sends the whole conversation, every channel and role, and stores a reply of rich blocks with them", async () => {
    const reply = 'Best lap:\n```rich:laptime\n{"time":92.456,"lapNumber":5}\n```';
    const p = await page({ chat_with_llm: text(reply) });
    p.useCharacter(ollamaCharacter);
    const conversation = p.conversations().createNewConversation();
    for (const [role, content, channel] of [
      ["user", "Earlier question", "general"],
      ["assistant", "Sorry, I encountered an error: Ollama error: busy", "general"],
      ["system", "⚠️ Voice error: No input device available", "general"],
      ["assistant", "Nice lap.", "live_coaching"],
    ] as const)
      p.conversations().addMessage({ id: crypto.randomUUID(), role, content, channel, timestamp: 1 });
    const blocksSeen: unknown[] = [];
    const chat = await renderHook(() => p.useAssistantChat({ onResponse: (_, blocks) => blocksSeen.push(blocks) }));
    expect(await acting(() => chat.current.sendMessage("And now?"))).toBe(reply);
    expect(p.chatRequests()[0].messages.slice(1)).toEqual([
      { role: "user", content: "Earlier question" },
      { role: "assistant", content: "Sorry, I encountered an error: Ollama error: busy" },
      { role: "system", content: "⚠️ Voice error: No input device available" },
      { role: "assistant", content: "Nice lap." },
      { role: "user", content: "And now?" },
    ]);
    const stored = p.conversations().conversations.find((c) => c.id === conversation.id)!.messages.at(-1)!;
    expect(stored.content).toBe("Best lap:");
    expect(stored.richContent).toEqual([
      { id: "text-main", type: "text", content: "Best lap:", format: "markdown" },
      expect.objectContaining({ id: "block-0", type: "lapTime", time: 92.456, lapNumber: 5 }),
    ]);
    expect(blocksSeen).toEqual([stored.richContent]);
  });

  it("sends only the newest whole messages of a long race that fit a small model's context, and keeps the conversation whole", async () => {
    const p = await page({ chat_with_llm: text("Box this lap.") });
    p.useCharacter(ollamaCharacter);
    p.conversations().createNewConversation();
    // Two hours of callouts of varied length, and the driver's questions among them.
    const stored = Array.from({ length: 3000 }, (_, n) => ({
      id: `m${n}`,
      role: n % 7 === 0 ? ("user" as const) : ("assistant" as const),
      channel: n % 7 === 0 ? ("general" as const) : ("live_coaching" as const),
      content: `Lap ${n}: brake a touch later into the chicane. `.padEnd(40 + ((n * 37) % 400), "·"),
      timestamp: n,
    }));
    for (const message of stored) p.conversations().addMessage(message);
    const chat = await renderHook(() => p.useAssistantChat());
    await acting(() => chat.current.sendMessage("Fuel to the end?"));

    const [system, ...rest] = p.chatRequests()[0].messages;
    expect(system.role).toBe("system");
    expect(rest.at(-1)).toEqual({ role: "user", content: "Fuel to the end?" });
    const history = rest.slice(0, -1);
    // The newest messages, each whole, in their order, and as many as fit.
    expect(history).toEqual(stored.slice(stored.length - history.length).map(({ role, content }) => ({ role, content })));
    // A message takes its text and about four tokens of framing.
    const cost = (content: unknown) => String(content).length + 16;
    const sent = history.reduce((sum, message) => sum + cost(message.content), 0);
    expect(sent).toBeLessThanOrEqual(6000);
    expect(sent + cost(stored[stored.length - history.length - 1].content)).toBeGreaterThan(6000);
    expect(p.messages().map((message) => message.content)).toEqual([...stored.map((message) => message.content), "Fuel to the end?", "Box this lap."]);
  });

  it.each<[string, string, Record<string, unknown>, Record<string, unknown>]>([
    ["a coaching marker without a channel", "[COACHING EVENT:type=lap_completed] Lap 4: 1:32.456", {}, { channel: "live_coaching" }],
    [
      "the coaching engine's options",
      "Gap behind is closing",
      { channel: "live_coaching", coachingEventType: "gap_closing", coachingPriority: "notable", coachingConfidence: 0.8, coachingReason: "0.3s per lap" },
      { channel: "live_coaching", coachingEventType: "gap_closing", coachingPriority: "notable", coachingConfidence: 0.8, coachingReason: "0.3s per lap" },
    ],
    ["a typed message", "Who is behind me?", {}, { channel: "general" }],
  ])("puts %s on its channel, question and reply alike", async (_, message, options, stored) => {
    const p = await page({ chat_with_llm: text("P4, 1.5s back.") });
    p.useCharacter(ollamaCharacter);
    const chat = await renderHook(() => p.useAssistantChat());
    await acting(() => chat.current.sendMessage(message, options));
    const [question, reply] = p.messages();
    expect(question).toEqual({ id: expect.any(String), role: "user", content: message, timestamp: expect.any(Number), ...stored });
    expect(reply).toMatchObject(stored);
    if (!("coachingPriority" in stored)) expect(reply).not.toHaveProperty("coachingPriority");
  });

  it("writes the command's failure into the placeholder and answers null", async () => {
    const p = await page({ chat_with_llm: { error: "Ollama error: model 'llama3.1' not found" } });
    p.useCharacter(ollamaCharacter);
    const errors: string[] = [];
    const chat = await renderHook(() => p.useAssistantChat({ onError: (message) => errors.push(message) }));
    expect(await acting(() => chat.current.sendMessage("Hello"))).toBeNull();
    expect(p.messages()[1]).toMatchObject({ content: "Sorry, I encountered an error: Ollama error: model 'llama3.1' not found", isThinking: false });
    expect(errors).toEqual(["Ollama error: model 'llama3.1' not found"]);
    expect(chat.current.isProcessing).toBe(false);
    expect(p.conversations().isStreaming).toBe(false);
  });

  it("stores nothing for a blank message", async () => {
    const p = await page();
    const chat = await renderHook(() => p.useAssistantChat());
    expect(await acting(() => chat.current.sendMessage("  \n ")))
      .toBeNull();
    expect(p.conversations().conversations).toEqual([]);
    expect(p.sent("chat_with_llm")).toEqual([]);
  });
});

describe("a turn with the maker's server", () => {
  it("runs the tools the model calls and keeps both calls and results on the reply", async () => {
    const p = await page({ chat_with_llm: [toolCalls(["c1", "get_best_laps", { track: "Spa" }], ["c2", "get_fuel", {}]), text("Best 2:18.4, fuel fine.")] });
    const placeholderWhileRunning: unknown[] = [];
    const answer = (data: unknown) => async (): Promise<ToolOutcome> => {
      placeholderWhileRunning.push(p.messages()[1].content);
      return { success: true, data };
    };
    const calls: string[] = [];
    const responses: string[] = [];
    const chat = await renderHook(() =>
      p.useAssistantChat({ onToolCall: (call) => calls.push(call.name), onResponse: (reply) => responses.push(reply) }),
    );
    // Two tools of the test's own in place of the catalogue the hook registered.
    p.toolRegistry.clear();
    p.toolRegistry.register(tool("get_best_laps", answer([{ lapTime: 138.4 }])));
    p.toolRegistry.register(tool("get_fuel", answer({ liters: 41 })));
    expect(await acting(() => chat.current.sendMessage("Best lap at Spa and my fuel?"))).toBe("Best 2:18.4, fuel fine.");

    expect(placeholderWhileRunning).toEqual(["🔧 Using tool: get_best_laps...", "🔧 Using tool: get_fuel..."]);
    const reply = p.messages()[1];
    expect(reply).toMatchObject({ content: "Best 2:18.4, fuel fine.", isThinking: false });
    expect(reply.toolCalls).toEqual([
      { id: "c1", name: "get_best_laps", arguments: { track: "Spa" } },
      { id: "c2", name: "get_fuel", arguments: {} },
    ]);
    expect(reply.toolResults!.map(({ toolCallId, result }) => ({ toolCallId, result }))).toEqual([
      { toolCallId: "c1", result: [{ lapTime: 138.4 }] },
      { toolCallId: "c2", result: { liters: 41 } },
    ]);
    expect(reply.richContent).toBeUndefined();
    expect(calls).toEqual(["get_best_laps", "get_fuel"]);
    expect(responses).toEqual(["Best 2:18.4, fuel fine."]);
    const [first, second] = p.chatRequests();
    expect(first.messages[0].content).toMatch(new RegExp(`${p.prompts.AGENT_SYSTEM_PROMPT.slice(-80).replace(/[[\]().*+?^$]/g, "\\$&")}$`));
    // Every enabled tool of the registry, the two registered here among them.
    expect(first.tools).toEqual(p.toolRegistry.getOpenAIToolDefinitions());
    expect((first.tools as { function: { name: string } }[]).map((t) => t.function.name)).toEqual(expect.arrayContaining(["get_best_laps", "get_fuel"]));
    expect(second.messages.slice(-2)).toEqual([
      { role: "tool", content: '[{"lapTime":138.4}]', tool_call_id: "c1", name: "get_best_laps" },
      { role: "tool", content: '{"liters":41}', tool_call_id: "c2", name: "get_fuel" },
    ]);
  });

  it("answers a failed loop's apology as the reply, telling onError and not onResponse", async () => {
    const p = await page({ chat_with_llm: { error: "Not authenticated. Please log in first." } });
    const told: string[] = [];
    const chat = await renderHook(() =>
      p.useAssistantChat({ onError: (message) => told.push(`error ${message}`), onResponse: (reply) => told.push(`response ${reply}`) }),
    );
    const apology = "Sorry, I encountered an error: Not authenticated. Please log in first.";
    expect(await acting(() => chat.current.sendMessage("Hi"))).toBe(apology);
    expect(p.messages()[1]).toMatchObject({ content: apology, isThinking: false });
    expect(told).toEqual(["error Not authenticated. Please log in first."]);
  });
});

describe("one turn at a time", () => {
  it("drops a coaching prompt sent while a turn runs, and a driver's message from any view waits, stored, for its own turn", async () => {
    const p = await page({ chat_with_llm: [text("First answer", replyDelayMs), text("Second answer")] });
    const view = await renderHook(() => p.useAssistantChat());
    const otherView = await renderHook(() => p.useAssistantChat());
    let prompts: (Promise<string | null> | undefined)[] = [];
    let third: Promise<string | null> | undefined;
    const first = acting(() => {
      const running = view.current.sendMessage("Typed question");
      // The same tick: coaching prompts and a second view's message.
      prompts = [
        view.current.sendMessage("[COACHING EVENT:type=overtake] P3"),
        view.current.sendMessage("Gap behind is closing", { sender: "coaching", channel: "live_coaching" }),
      ];
      third = otherView.current.sendMessage("Another");
      return running;
    });
    expect(await Promise.all(prompts)).toEqual([null, null]);
    expect(p.messages().map((m) => m.content)).toEqual(["Typed question", "", "Another"]);
    expect(await first).toBe("First answer");
    expect(await acting(() => third!)).toBe("Second answer");
    expect(p.messages().map((m) => m.content)).toEqual(["Typed question", "First answer", "Another", "Second answer"]);
    // One request at a time, the waiting one with the exchange before it.
    expect(p.chatRequests().map((request) => request.messages.slice(1).map((m) => m.content))).toEqual([
      ["Typed question"],
      ["Typed question", "First answer", "Another"],
    ]);
    expect(otherView.current.isProcessing).toBe(false);
    // A prompt while a driver's message only waits is dropped too.
    const running = view.current.sendMessage("Next");
    const waiting = otherView.current.sendMessage("And after?");
    expect(await view.current.sendMessage("[COACHING EVENT:type=overtake] P2")).toBeNull();
    await acting(() => Promise.all([running, waiting]));
    expect(p.messages().map((m) => m.content).slice(4)).toEqual(["Next", "Second answer", "And after?", "Second answer"]);
  });

  it("cancel clears the busy state at once; the turn ends at the executor's next check and only then does a message sent meanwhile start", async () => {
    let release: () => void = () => undefined;
    const p = await page({ chat_with_llm: [toolCalls(["c1", "slow", {}]), text("Next answer")] });
    p.toolRegistry.register(tool("slow", () => new Promise<ToolOutcome>((resolve) => (release = () => resolve({ success: true, data: 1 })))));
    const chat = await renderHook(() => p.useAssistantChat());
    const turn = acting(() => chat.current.sendMessage("Go"));
    await eventually(() => expect(p.messages()[1].content).toBe("🔧 Using tool: slow..."));
    await acting(async () => chat.current.cancelRequest());
    expect(chat.current.isProcessing).toBe(false);
    expect(p.conversations().isStreaming).toBe(false);
    const next = await starting(() => chat.current.sendMessage("Sent meanwhile"));
    await new Promise((resolve) => setTimeout(resolve, replyDelayMs));
    expect(p.chatRequests()).toHaveLength(1);
    release();
    expect(await turn).toBe("Sorry, I encountered an error: Execution cancelled");
    expect(p.messages()[1]).toMatchObject({ content: "Sorry, I encountered an error: Execution cancelled", isThinking: false });
    expect(await next.finished()).toBe("Next answer");
    expect(p.chatRequests().map((request) => request.messages.at(-1)!.content)).toEqual(["Go", "Sent meanwhile"]);
  });
});

describe("the conversation of a turn", () => {
  it("gets the reply even when the driver switched conversation meanwhile", async () => {
    const p = await page({ chat_with_llm: text("Reply to the first", replyDelayMs) });
    const first = p.conversations().createNewConversation();
    const chat = await renderHook(() => p.useAssistantChat());
    const turn = await starting(() => chat.current.sendMessage("Question in the first"));
    expect(p.chatRequests()).toHaveLength(1);
    const second = p.conversations().createNewConversation();
    await turn.finished();
    const byId = (id: string) => p.conversations().conversations.find((c) => c.id === id)!;
    expect(byId(first.id).messages.map((m) => [m.content, m.isThinking ?? false])).toEqual([
      ["Question in the first", false],
      ["Reply to the first", false],
    ]);
    expect(byId(second.id).messages).toEqual([]);
    expect(p.conversations().currentConversation!.id).toBe(second.id);
  });

  it("starts a conversation when none is current, so no message is lost", async () => {
    const p = await page({ chat_with_llm: text("Hi") });
    const chat = await renderHook(() => p.useAssistantChat());
    await acting(() => chat.current.sendMessage("Hello"));
    expect(p.conversations().conversations).toHaveLength(1);
    expect(p.messages().map((m) => m.content)).toEqual(["Hello", "Hi"]);
  });
});

describe("provider settings", () => {
  it("are sent again when the settings, the character's model or the session token change", async () => {
    const p = await page({ set_auth_token: ok(null), clear_auth_token: ok(null), set_llm_config: [ok(null), ok(null), { error: "Invalid provider type" }, ok(null)] });
    const chat = await renderHook(() => p.useAssistantChat());
    const configs = () => p.sent("set_llm_config").map((args) => args.config as Record<string, unknown>);
    expect(configs()).toEqual([{ provider_type: "cloud", endpoint: expect.any(String), model: "gpt-5-mini", temperature: 1, max_tokens: 1024 }]);

    await acting(async () =>
      p.useSettingsStore.getState().setSettings({
        llmProvider: { providerType: "custom", endpoint: "http://127.0.0.1:8080", model: "m", temperature: 0.2, maxTokens: 256 },
      }),
    );
    await acting(async () => p.useCharacter({ model: { provider: "ollama", modelId: "qwen" } }));
    expect(configs().slice(1)).toEqual([
      // The character's model still decides provider and model.
      { provider_type: "cloud", endpoint: "http://127.0.0.1:8080", model: "gpt-5-mini", temperature: 0.2, max_tokens: 256 },
      { provider_type: "ollama", endpoint: "http://127.0.0.1:8080", model: "qwen", temperature: 0.2, max_tokens: 256 },
    ]);
    await eventually(() => expect(logLines).toContain("ERROR [ai] Failed to sync LLM config | err: Invalid provider type"));

    // A sign-in restored, then a sign-out: each after the native side has the token.
    localStorage.setItem("norvella_auth", JSON.stringify({ user: { email: "d@x" }, token: "fresh", expiresAt: Date.now() + 60_000 }));
    const { useAuth } = await import("../../src/auth/useAuth");
    const auth = await renderHook(() => useAuth());
    await eventually(() => expect(configs()).toHaveLength(4));
    await acting(() => auth.current.logout());
    await eventually(() => expect(configs()).toHaveLength(5));
    const order = p.bridge.calls.map((call) => call.name).filter((name) => name.endsWith("_auth_token") || name === "set_llm_config");
    expect(order.slice(-4)).toEqual(["set_auth_token", "set_llm_config", "clear_auth_token", "set_llm_config"]);

    await chat.unmount();
    await acting(async () => p.useSettingsStore.getState().setSettings({ llmProvider: undefined }));
    expect(configs()).toHaveLength(5);
  });
});

describe("the endpoint kept from an earlier start", () => {
  const earlierBase = "https://api.earlier.example";
  const stored = (providerType: string, endpoint: string) =>
    seed("norvella-settings", { settings: { llmProvider: { providerType, endpoint, model: "gpt-5-mini", temperature: 1, maxTokens: 1024 } } }, 0);

  it.each<[string, string, string, Partial<Character>, string]>([
    ["the maker's server of an earlier base follows the current base", "cloud", earlierBase, {}, serverBaseUrl],
    ["so a local model is still asked on this machine", "cloud", earlierBase, ollamaCharacter, "http://localhost:11434"],
    ["an address with a path is not a base and stays", "cloud", "https://proxy.example/v1", {}, "https://proxy.example/v1"],
    ["an endpoint of the driver's own provider stays", "custom", "http://127.0.0.1:8080", {}, "http://127.0.0.1:8080"],
  ])("%s", async (_, providerType, endpoint, character, sentEndpoint) => {
    stored(providerType, endpoint);
    const p = await page();
    p.useCharacter(character);
    const chat = await renderHook(() => p.useAssistantChat());
    expect(p.sent("set_llm_config").map((args) => (args.config as { endpoint: string }).endpoint)).toEqual([sentEndpoint]);
    await chat.unmount();
  });
});

describe("a whole turn over the bridge", () => {
  it("fetches the server's instructions once, offers the tools, runs a tool's native command and stores the rich reply", async () => {
    const rich = 'Your best:\n```rich:table\n{"headers":["Lap","Time"],"rows":[["5","1:32.456"]]}\n```';
    const p = await page({
      get_auth_token: ok("session-token"),
      http_request: ok({ status: 200, body: JSON.stringify({ hasUpdate: true, prompt: "Server instructions v7", version: "7" }) }),
      session_db_query: ok({ columns: ["lap_time"], rows: [[92.456]], rowCount: 1, truncated: false }),
      chat_with_llm: [toolCalls(["call_1", "query_database", { sql: "SELECT lap_time FROM laps" }]), text(rich)],
    });
    p.conversations().createNewConversation();
    const chat = await renderHook(() => p.useAssistantChat());
    await eventually(() => expect(logLines).toContain('INFO  [ai] System prompt updated {"version":"7"}'));
    expect(p.sent("http_request")).toEqual([
      { url: `${serverBaseUrl}/api/ai/system-prompt`, method: "GET", headers: { Authorization: "Bearer session-token" }, body: null },
    ]);

    expect(await acting(() => chat.current.sendMessage("Best lap?"))).toBe(rich);
    expect(p.sent("session_db_query")).toEqual([{ sql: "SELECT lap_time FROM laps", limit: 50 }]);
    const [first, second] = p.chatRequests();
    expect(first.messages[0]).toEqual({ role: "system", content: expect.stringMatching(/\n\nServer instructions v7$/) });
    expect(first.messages.slice(1)).toEqual([{ role: "user", content: "Best lap?" }]);
    // The whole catalogue, the database query among it.
    expect(first.tools).toEqual(p.toolRegistry.getOpenAIToolDefinitions());
    expect((first.tools as { function: { name: string } }[]).map((definition) => definition.function.name)).toContain("query_database");
    expect(second.messages.at(-1)).toEqual({
      role: "tool",
      content: '{"rows":[{"lap_time":92.456}],"count":1,"truncated":false}',
      tool_call_id: "call_1",
      name: "query_database",
    });
    const reply = p.messages()[1];
    expect(reply.content).toBe("Your best:");
    expect(reply.richContent).toEqual([
      { id: "text-main", type: "text", content: "Your best:", format: "markdown" },
      expect.objectContaining({ id: "block-0", type: "table", headers: ["Lap", "Time"], rows: [["5", "1:32.456"]] }),
    ]);

    // The chat screen comes back within 5 minutes: no second request.
    await chat.unmount();
    await renderHook(() => p.useAssistantChat());
    expect(p.sent("http_request")).toHaveLength(1);
  });
});
