// @vitest-environment jsdom
// The agent loop against the scripted bridge: how many times the model is
// asked, what it is sent back, and how a turn ends.
import { afterEach, describe, expect, it, vi } from "vitest";
import { AgentExecutor, type AgentEvent } from "../../src/assistant/agentExecutor";
import type { AssistantTool } from "../../src/assistant/assistantTool";
import type { ToolOutcome } from "../../src/assistant/toolOutcome";
import { ToolRegistry } from "../../src/assistant/toolRegistry";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function tool(name: string, execute: AssistantTool["execute"] = async () => ({ success: true, data: { from: name } })): AssistantTool {
  return { name, description: `${name} tool`, category: "telemetry", location: "local", parameters: { type: "object", properties: {} }, execute };
}

let callNumber = 0;
const calls = (...names: string[]) => names.map((name) => ({ id: `call_${++callNumber}`, name, arguments: { lap: 3 } }));
const toolReply = (...names: string[]): FakeAnswer => ({ value: { content: "", tool_calls: calls(...names), finish_reason: "tool_calls" } });
const textReply = (content: string): FakeAnswer => ({ value: { content, tool_calls: null, finish_reason: "stop" } });
const times = (count: number, name: string) => Array.from({ length: count }, () => name);

function setUp(replies: FakeAnswer[], tools: AssistantTool[] = [tool("a"), tool("b"), tool("c")]) {
  const bridge = installFakeBridge(window, { commands: { chat_with_llm: replies } });
  const registry = new ToolRegistry();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  for (const entry of tools) registry.register(entry);
  const executor = new AgentExecutor({}, registry);
  const events: AgentEvent[] = [];
  const requests = () => bridge.calls.filter((call) => call.name === "chat_with_llm").map((call) => call.args.request as { messages: Record<string, unknown>[]; tools: unknown });
  return { executor, registry, events, listener: (event: AgentEvent) => events.push(event), requests };
}

const user = [
  { role: "system", content: "S" },
  { role: "user", content: "How much fuel?" },
];

describe("agent executor turns", () => {
  it.each<[string, FakeAnswer[], { response: string; modelCalls: number; toolCallCount: number; steps?: string[] }]>([
    ["a first reply without calls", [textReply("Box this lap")], { response: "Box this lap", modelCalls: 1, toolCallCount: 0, steps: ["thinking", "response"] }],
    ["an empty final reply", [textReply("")], { response: "I apologize, but I couldn't generate a response.", modelCalls: 1, toolCallCount: 0 }],
    [
      "twelve calls in one reply: all run, the model is not asked again",
      [toolReply(...times(12, "a")), textReply("never")],
      { response: "Sorry, I encountered an error: Maximum tool calls (10) reached", modelCalls: 1, toolCallCount: 12 },
    ],
    [
      "three passes of three calls lead to a fourth model call",
      [toolReply("a", "b", "c"), toolReply("a", "b", "c"), toolReply("a", "b", "c"), textReply("Done")],
      { response: "Done", modelCalls: 4, toolCallCount: 9 },
    ],
    [
      "a fourth pass of calls runs, then the allowance ends the turn",
      [toolReply("a", "b", "c"), toolReply("a", "b", "c"), toolReply("a", "b", "c"), toolReply("a", "b"), textReply("never")],
      { response: "Sorry, I encountered an error: Maximum tool calls (10) reached", modelCalls: 4, toolCallCount: 11 },
    ],
    [
      "a failed model call",
      [{ error: "Session expired. Please log in again." }],
      { response: "Sorry, I encountered an error: Session expired. Please log in again.", modelCalls: 1, toolCallCount: 0 },
    ],
  ])("%s", async (_, replies, expected) => {
    const { executor, requests, listener, events } = setUp(replies);
    const result = await executor.execute(user, listener);
    expect(result.response).toBe(expected.response);
    expect(requests()).toHaveLength(expected.modelCalls);
    expect(executor.getState()).toMatchObject({ toolCallCount: expected.toolCallCount, maxToolCalls: 10 });
    expect(result.toolResults).toHaveLength(expected.toolCallCount);
    if (expected.steps) expect(result.steps.map((step) => step.type)).toEqual(expected.steps);
    const failed = expected.response.startsWith("Sorry");
    expect(executor.getState()!.status).toBe(failed ? "error" : "complete");
    expect(events.at(-1)).toEqual(
      failed ? { type: "error", error: expected.response.slice("Sorry, I encountered an error: ".length) } : { type: "complete", response: expected.response },
    );
  });

  it("sends the results back as tool messages after the assistant's calls, and the definitions on every call", async () => {
    const { executor, registry, requests } = setUp(
      [
        { value: { content: null, tool_calls: [{ id: "c1", name: "a", arguments: { lap: 3 } }, { id: "c2", name: "nope", arguments: "{\"x\":1}" }, { id: "c3", name: "empty", arguments: {} }, { id: "c4", name: "off", arguments: {} }] } },
        textReply("Done"),
      ],
      [tool("a"), tool("empty", async () => ({ success: true })), tool("off")],
    );
    registry.disable("off");
    await executor.execute(user);
    const [first, second] = requests();
    expect(first.messages).toEqual(user);
    expect(first.tools).toEqual([
      { type: "function", function: { name: "a", description: "a tool", parameters: { type: "object", properties: {} } } },
      { type: "function", function: { name: "empty", description: "empty tool", parameters: { type: "object", properties: {} } } },
    ]);
    expect(second.tools).toEqual(first.tools);
    expect(second.messages.slice(2)).toEqual([
      {
        role: "assistant",
        content: null,
        tool_calls: [
          { id: "c1", type: "function", function: { name: "a", arguments: '{"lap":3}' } },
          { id: "c2", type: "function", function: { name: "nope", arguments: '{"x":1}' } },
          { id: "c3", type: "function", function: { name: "empty", arguments: "{}" } },
          { id: "c4", type: "function", function: { name: "off", arguments: "{}" } },
        ],
      },
      { role: "tool", content: '{"from":"a"}', tool_call_id: "c1", name: "a" },
      { role: "tool", content: '"Unknown tool: nope"', tool_call_id: "c2", name: "nope" },
      { role: "tool", content: null, tool_call_id: "c3", name: "empty" },
      { role: "tool", content: '"Tool \\"off\\" is disabled"', tool_call_id: "c4", name: "off" },
    ]);
    expect(registry.get("a")!.stats).toMatchObject({ callCount: 1, successCount: 1, errorCount: 0 });
    expect(registry.get("off")!.stats).toMatchObject({ callCount: 1, errorCount: 1 });
  });

  it("offers no tools while none is enabled", async () => {
    const { executor, requests } = setUp([textReply("Hi")], []);
    await executor.execute(user);
    expect(requests()[0].tools).toBeNull();
  });

  it("runs the calls of one reply together: starts in call order, ends as they finish, results in call order", async () => {
    const slow = tool("slow", () => new Promise<ToolOutcome>((resolve) => setTimeout(() => resolve({ success: true, data: "slow" }), 20)));
    const failing = tool("failing", async () => ({ success: false, error: "Failed to get telemetry: Simulator not connected" }));
    const throwing = tool("throwing", () => {
      throw new Error("boom");
    });
    const { executor, events, listener } = setUp([toolReply("slow", "failing", "throwing"), textReply("Done")], [slow, failing, throwing]);
    const result = await executor.execute(user, listener);
    const order = events.filter((event) => event.type === "tool_start" || event.type === "tool_end").map((event) =>
      event.type === "tool_start" ? `start ${event.toolCall.name}` : `end ${event.toolResult.name}`,
    );
    expect(order.slice(0, 3)).toEqual(["start slow", "start failing", "start throwing"]);
    expect(order.slice(3).sort()).toEqual(["end failing", "end slow", "end throwing"]);
    expect(order.at(-1)).toBe("end slow");
    expect(result.toolResults.map(({ name, result, error }) => ({ name, result, error }))).toEqual([
      { name: "slow", result: "slow", error: undefined },
      { name: "failing", result: null, error: "Failed to get telemetry: Simulator not connected" },
      { name: "throwing", result: null, error: "boom" },
    ]);
    expect(result.toolResults[0].executionTime).toBeGreaterThanOrEqual(15);
    expect(events.filter((event) => event.type === "thinking")).toEqual([
      { type: "thinking", message: "Analyzing your request..." },
      { type: "thinking", message: "Analyzing tool results..." },
    ]);
  });

  it("gives a tool 30 seconds, then answers the time-out and drops what the tool answers later", async () => {
    vi.useFakeTimers();
    let finishLate: (outcome: ToolOutcome) => void = () => undefined;
    const hanging = tool("hanging", () => new Promise<ToolOutcome>((resolve) => (finishLate = resolve)));
    const { executor, requests } = setUp([toolReply("hanging"), textReply("Done")], [hanging]);
    const turn = executor.execute(user);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(requests()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    const result = await turn;
    expect(result.toolResults[0]).toMatchObject({ result: null, error: "Tool execution timed out after 30000ms", executionTime: 30000 });
    expect(requests()[1].messages.at(-1)).toMatchObject({ role: "tool", content: '"Tool execution timed out after 30000ms"' });
    finishLate({ success: true, data: "late" });
    await vi.advanceTimersByTimeAsync(0);
    expect(result.toolResults[0].result).toBeNull();
    expect(result.response).toBe("Done");
  });

  it("cancel lets the running tool finish and ends the turn before the next model call", async () => {
    let executor!: AgentExecutor;
    const cancelling = tool("cancelling", async () => {
      executor.cancel();
      await new Promise((resolve) => setTimeout(resolve, 5));
      return { success: true, data: "finished" };
    });
    const setup = setUp([toolReply("cancelling"), textReply("never")], [cancelling]);
    executor = setup.executor;
    const result = await executor.execute(user);
    expect(result.response).toBe("Sorry, I encountered an error: Execution cancelled");
    expect(result.toolResults[0].result).toBe("finished");
    expect(setup.requests()).toHaveLength(1);
    expect(executor.getState()).toMatchObject({ status: "error", error: "Execution cancelled" });

    // Between turns a cancel does nothing.
    executor.cancel();
    installFakeBridge(window, { commands: { chat_with_llm: textReply("Next") } });
    expect((await executor.execute(user)).response).toBe("Next");
  });

  it("a listener that throws on every event changes nothing of the turn", async () => {
    const errors: string[] = [];
    vi.spyOn(console, "error").mockImplementation((line: string) => errors.push(line));
    const replies = [toolReply("a", "b"), textReply("Done")];
    const quiet = await setUp(replies).executor.execute(user);
    const loud = await setUp(replies).executor.execute(user, () => {
      throw new Error("view gone");
    });
    expect(loud.response).toBe(quiet.response);
    expect(loud.steps.map((step) => step.type)).toEqual(quiet.steps.map((step) => step.type));
    // Two "thinking", two "tool_start", two "tool_end", one "complete".
    expect(errors).toHaveLength(7);
    expect(errors[0]).toMatch(/ERROR \[ai\] Event handler error \| err: view gone$/);
  });
});
