// One assistant turn with tools: the conversation and the registry's tool
// definitions go to the language model through `chat_with_llm`; every call
// the model asks for runs through the registry (all calls of one reply at
// once, each against its own time-out) and its result goes back as a role
// "tool" message; this repeats until the model answers without calls or the
// turn's allowance of tool calls is used up. Progress reaches one listener
// as events. `execute` never fails: a failed turn answers an apology text.

import { log } from "../lib/logger";
import { invoke } from "../platform/native";
import type { ToolArguments } from "./assistantTool";
import type { ToolOutcome } from "./toolOutcome";
import { type ToolDefinition, type ToolRegistry, toolRegistry } from "./toolRegistry";

export interface AgentConfig {
  maxToolCallsPerTurn: number;
  toolExecutionTimeout: number;
  parallelToolExecution: boolean;
  debug: boolean;
}

export const DEFAULT_AGENT_CONFIG: AgentConfig = {
  maxToolCallsPerTurn: 10,
  toolExecutionTimeout: 30000,
  parallelToolExecution: true,
  debug: false,
};

export interface ToolCall {
  id: string;
  name: string;
  arguments: unknown;
}

// A type rather than an interface: stored as a conversation message's tool result.
export type ToolResult = {
  toolCallId: string;
  name: string;
  result: unknown;
  error?: string;
  executionTime: number;
};

export type AgentStep = { id: string; timestamp: number } & (
  | { type: "thinking"; content: string }
  | { type: "tool_call"; toolCall: ToolCall }
  | { type: "tool_result"; toolResult: ToolResult }
  | { type: "response"; content: string }
);

export type AgentStatus = "thinking" | "executing_tools" | "complete" | "error";

export interface AgentTurnState {
  turnId: string;
  status: AgentStatus;
  steps: AgentStep[];
  toolCallCount: number;
  maxToolCalls: number;
  error?: string;
}

export type AgentEvent =
  | { type: "thinking"; message: string }
  | { type: "tool_start"; toolCall: ToolCall }
  | { type: "tool_end"; toolResult: ToolResult }
  | { type: "complete"; response: string }
  | { type: "error"; error: string };

export type AgentListener = (event: AgentEvent) => void;

export interface AgentTurnResult {
  response: string;
  toolResults: ToolResult[];
  steps: AgentStep[];
}

// A message of the turn's conversation, in the OpenAI chat form.
export interface AgentMessage {
  role: string;
  content?: string | null;
  tool_calls?: ToolCall[];
  tool_call_id?: string;
  name?: string;
}

// The message as `chat_with_llm` takes it.
interface ChatMessageDTO {
  role: string;
  content: string | null;
  tool_calls?: { id: string; type: "function"; function: { name: string; arguments: string } }[];
  tool_call_id?: string;
  name?: string;
}

interface LlmChatResponse {
  content?: string | null;
  tool_calls?: ToolCall[] | null;
  finish_reason?: string | null;
}

interface LlmReply {
  content: string;
  toolCalls?: ToolCall[];
  finishReason: string | null;
}

export const apologyPrefix = "Sorry, I encountered an error: ";
export const emptyReplyText = "I apologize, but I couldn't generate a response.";
export const cancelledMessage = "Execution cancelled";

export function allowanceMessage(maxToolCalls: number): string {
  return `Maximum tool calls (${maxToolCalls}) reached`;
}

export function timeoutMessage(timeoutMs: number): string {
  return `Tool execution timed out after ${timeoutMs}ms`;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

type DistributiveOmit<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never;

function requestMessage(message: AgentMessage): ChatMessageDTO {
  const dto: ChatMessageDTO = { role: message.role, content: message.content ? message.content : null };
  if (message.tool_calls && message.tool_calls.length > 0)
    dto.tool_calls = message.tool_calls.map((call) => ({
      id: call.id,
      type: "function",
      function: {
        name: call.name,
        // The native side answered the arguments parsed; the model wants them as text again.
        arguments: typeof call.arguments === "string" ? call.arguments : JSON.stringify(call.arguments),
      },
    }));
  if (message.tool_call_id !== undefined) dto.tool_call_id = message.tool_call_id;
  if (message.name !== undefined) dto.name = message.name;
  return dto;
}

// JSON.stringify of undefined is undefined, which the request sends as null content.
function toolMessageContent(result: ToolResult): string | undefined {
  return result.result !== undefined && result.result !== null ? JSON.stringify(result.result) : JSON.stringify(result.error);
}

export class AgentExecutor {
  readonly config: AgentConfig;
  private state: AgentTurnState | null = null;
  private listener: AgentListener | undefined;
  private cancellation: { requested: boolean } | null = null;

  constructor(config: Partial<AgentConfig> = {}, private readonly registry: ToolRegistry = toolRegistry) {
    this.config = { ...DEFAULT_AGENT_CONFIG, ...config };
  }

  getState(): AgentTurnState | null {
    return this.state;
  }

  // Takes effect at the next check, before the next call of the model.
  cancel(): void {
    if (this.cancellation) this.cancellation.requested = true;
  }

  async execute(messages: readonly AgentMessage[], listener?: AgentListener): Promise<AgentTurnResult> {
    this.listener = listener;
    const cancellation = { requested: false };
    this.cancellation = cancellation;
    const state: AgentTurnState = {
      turnId: crypto.randomUUID(),
      status: "thinking",
      steps: [],
      toolCallCount: 0,
      maxToolCalls: this.config.maxToolCallsPerTurn,
    };
    this.state = state;
    const conversation: AgentMessage[] = messages.map((message) => ({ ...message }));
    const toolResults: ToolResult[] = [];
    try {
      this.emit({ type: "thinking", message: "Analyzing your request..." });
      while (state.toolCallCount < state.maxToolCalls) {
        if (cancellation.requested) throw new Error(cancelledMessage);
        const definitions = this.registry.getOpenAIToolDefinitions();
        const reply = await this.callModel(conversation, definitions.length > 0 ? definitions : null);
        this.record(state, { type: "thinking", content: reply.content || "Processing..." });
        if (!reply.toolCalls) {
          state.status = "complete";
          const response = reply.content || emptyReplyText;
          this.record(state, { type: "response", content: response });
          this.emit({ type: "complete", response });
          return { response, toolResults, steps: state.steps };
        }
        state.status = "executing_tools";
        const results = await this.runPass(state, reply.toolCalls);
        toolResults.push(...results);
        conversation.push({ role: "assistant", content: reply.content || "", tool_calls: reply.toolCalls });
        for (const result of results)
          conversation.push({ role: "tool", content: toolMessageContent(result), tool_call_id: result.toolCallId, name: result.name });
        state.status = "thinking";
        this.emit({ type: "thinking", message: "Analyzing tool results..." });
      }
      throw new Error(allowanceMessage(this.config.maxToolCallsPerTurn));
    } catch (error) {
      const message = messageOf(error);
      state.status = "error";
      state.error = message;
      this.emit({ type: "error", error: message });
      return { response: apologyPrefix + message, toolResults, steps: state.steps };
    } finally {
      if (this.cancellation === cancellation) this.cancellation = null;
    }
  }

  private async callModel(conversation: AgentMessage[], tools: ToolDefinition[] | null): Promise<LlmReply> {
    // A refused command rejects with its error text, which ends the turn.
    const answer = await invoke<LlmChatResponse>("chat_with_llm", {
      request: { messages: conversation.map(requestMessage), tools },
    });
    const calls = (answer?.tool_calls ?? []).map(({ id, name, arguments: args }) => ({ id, name, arguments: args }));
    return {
      content: answer?.content ?? "",
      toolCalls: calls.length > 0 ? calls : undefined,
      finishReason: answer?.finish_reason ?? null,
    };
  }

  private async runPass(state: AgentTurnState, calls: ToolCall[]): Promise<ToolResult[]> {
    if (this.config.parallelToolExecution) return Promise.all(calls.map((call) => this.runCall(state, call)));
    const results: ToolResult[] = [];
    for (const call of calls) results.push(await this.runCall(state, call));
    return results;
  }

  // Never rejects: an unknown, disabled, throwing or overrunning tool is a failed call.
  private async runCall(state: AgentTurnState, call: ToolCall): Promise<ToolResult> {
    state.toolCallCount += 1;
    this.emit({ type: "tool_start", toolCall: call });
    this.record(state, { type: "tool_call", toolCall: call });
    const started = Date.now();
    let result: ToolResult;
    try {
      const outcome = await this.runTool(call);
      const executionTime = Date.now() - started;
      this.registry.updateStats(call.name, outcome.success, executionTime);
      result = { toolCallId: call.id, name: call.name, result: outcome.success ? (outcome.data ?? null) : null, executionTime };
      if (outcome.error !== undefined) result.error = outcome.error;
      if (this.config.debug)
        console.debug(`Tool ${call.name} executed in ${executionTime}ms`, { arguments: call.arguments, result: result.result });
    } catch (error) {
      const executionTime = Date.now() - started;
      this.registry.updateStats(call.name, false, executionTime);
      result = { toolCallId: call.id, name: call.name, result: null, error: messageOf(error), executionTime };
    }
    this.record(state, { type: "tool_result", toolResult: result });
    this.emit({ type: "tool_end", toolResult: result });
    return result;
  }

  private async runTool(call: ToolCall): Promise<ToolOutcome> {
    const entry = this.registry.get(call.name);
    if (!entry) throw new Error(`Unknown tool: ${call.name}`);
    if (!entry.enabled) throw new Error(`Tool "${call.name}" is disabled`);
    const running = new Promise<ToolOutcome>((resolve) => resolve(entry.execute(call.arguments as ToolArguments)));
    // The tool's own work is not stopped by the time-out; what it answers later is dropped.
    running.catch(() => undefined);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(timeoutMessage(this.config.toolExecutionTimeout))), this.config.toolExecutionTimeout);
    });
    try {
      const outcome = await Promise.race([running, timeout]);
      if (typeof outcome !== "object" || outcome === null) throw new Error(`Tool ${call.name} answered no outcome`);
      return outcome;
    } finally {
      clearTimeout(timer);
    }
  }

  private record(state: AgentTurnState, step: DistributiveOmit<AgentStep, "id" | "timestamp">): void {
    state.steps.push({ id: crypto.randomUUID(), timestamp: Date.now(), ...step } as AgentStep);
  }

  private emit(event: AgentEvent): void {
    if (!this.listener) return;
    try {
      this.listener(event);
    } catch (error) {
      log.ai.error("Event handler error", error);
    }
  }
}

// The page's one executor, shared by every turn.
export const agentExecutor = new AgentExecutor();
