// One assistant turn: the message and a placeholder reply go into the current
// conversation, the system prompt and the conversation's newest messages
// (turnRequest.ts) go to the language model (through the agent executor with
// tools for the maker's server, as one plain call for the others), and the
// reply with its tool calls and rich blocks is written into the placeholder.
//
// One turn runs at a time on the page: the executor is shared and its
// listener, cancel and state belong to the turn that runs. The guard is set
// before the first wait, so a coaching prompt and a typed message in the same
// tick cannot both start; a refused message is not stored. The reply goes to
// the conversation the turn started in, whichever one is current by then.

import { hasCoachingMarker } from "../coaching/coachingMarker";
import { debugLog, endTimer, pipelineStep, startTimer } from "../lib/debugLog";
import { invoke } from "../platform/native";
import { parseRichContent } from "../rich/parseRichContent";
import type { RichBlock } from "../rich/richBlocks";
import { useCharacterStore } from "../stores/characterStore";
import type { Character } from "../stores/characters";
import {
  type ConversationMessage,
  type MessageChannel,
  type RuntimeMeta,
  useConversationStore,
} from "../stores/conversationStore";
import { preferredLanguageOf, useSettingsStore } from "../stores/settingsStore";
import { type AgentEvent, type AgentMessage, agentExecutor, apologyPrefix, type ToolCall, type ToolResult } from "./agentExecutor";
import { serverPromptCache } from "./serverPrompt";
import { buildSystemPrompt } from "./systemPrompt";
import { llmProviderOf, turnProvider } from "./turnProvider";
import { turnRequestMessages } from "./turnRequest";

export interface ChatSendOptions {
  channel?: MessageChannel;
  coachingEventType?: string;
  coachingPriority?: string;
  coachingConfidence?: number;
  coachingReason?: string;
}

export interface ChatTurnCallbacks {
  onToolCall?(call: ToolCall): void;
  onToolResult?(result: ToolResult): void;
  onThinking?(message: string): void;
  onResponse?(text: string, blocks?: RichBlock[]): void;
  onError?(message: string): void;
}

let turnRunning = false;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function channelOf(text: string, options: ChatSendOptions): MessageChannel {
  return options.channel ?? (hasCoachingMarker(text) ? "live_coaching" : "general");
}

// The coaching fields given, and none of those not given.
function coachingFields(options: ChatSendOptions): Partial<ConversationMessage> {
  const fields: Partial<ConversationMessage> = {};
  if (options.coachingEventType !== undefined) fields.coachingEventType = options.coachingEventType;
  if (options.coachingPriority !== undefined) fields.coachingPriority = options.coachingPriority;
  if (options.coachingConfidence !== undefined) fields.coachingConfidence = options.coachingConfidence;
  if (options.coachingReason !== undefined) fields.coachingReason = options.coachingReason;
  return fields;
}

function runtimeMetaOf(character: Character): RuntimeMeta {
  const meta: RuntimeMeta = {};
  if (character.model) {
    meta.modelProvider = character.model.provider;
    meta.modelId = character.model.modelId;
  }
  if (character.policy?.allowProactiveCoaching !== undefined) meta.allowProactiveCoaching = character.policy.allowProactiveCoaching;
  if (character.policy?.allowHighPriorityVoice !== undefined) meta.allowHighPriorityVoice = character.policy.allowHighPriorityVoice;
  return meta;
}

function placeholderOf(channel: MessageChannel, options: ChatSendOptions, character: Character | undefined): ConversationMessage {
  const placeholder: ConversationMessage = {
    id: crypto.randomUUID(),
    role: "assistant",
    channel,
    ...coachingFields(options),
    content: "",
    timestamp: Date.now(),
    isThinking: true,
  };
  if (character) {
    placeholder.characterId = character.id;
    placeholder.characterName = character.name;
    placeholder.runtimeMeta = runtimeMetaOf(character);
  }
  return placeholder;
}

// The reply as stored: the text left when rich blocks were taken out, else the reply unchanged.
function readReply(reply: string): { content: string; blocks?: RichBlock[] } {
  const timer = startTimer("parse_rich_content");
  const parsed = parseRichContent(reply);
  endTimer(timer);
  return parsed.hasRichContent ? { content: parsed.content, blocks: parsed.richContent } : { content: reply };
}

interface LlmChatResponse {
  content?: string | null;
}

// Starts a turn, or answers null at once when the text is blank or a turn is
// running (then nothing is stored). The turn's promise answers the reply
// text, or null when it failed without one.
export function startChatTurn(
  text: string,
  options: ChatSendOptions = {},
  callbacks: ChatTurnCallbacks = {},
): Promise<string | null> | null {
  if (text.trim() === "" || turnRunning) return null;
  turnRunning = true;
  return runTurn(text, options, callbacks).finally(() => {
    turnRunning = false;
  });
}

async function runTurn(text: string, options: ChatSendOptions, callbacks: ChatTurnCallbacks): Promise<string | null> {
  const conversations = useConversationStore.getState();
  const channel = channelOf(text, options);
  pipelineStep("AI_REQUEST_START", { messageLength: text.length });
  const totalTimer = startTimer("ai_total");
  conversations.setIsStreaming(true);
  conversations.clearStreamingContent();

  const conversation = conversations.currentConversation ?? conversations.createNewConversation();
  const history = conversation.messages;
  const character = useCharacterStore.getState().getActiveCharacter();
  const settings = useSettingsStore.getState().settings;
  const turn = turnProvider(llmProviderOf(settings), character);
  const store = () => useConversationStore.getState();
  // The question is stamped before its reply's placeholder.
  store().addMessage({ id: crypto.randomUUID(), role: "user", channel, ...coachingFields(options), content: text, timestamp: Date.now() });
  const placeholder = placeholderOf(channel, options, character);
  store().addMessage(placeholder);
  const updatePlaceholder = (changes: Partial<ConversationMessage>) =>
    store().updateMessageIn(conversation.id, placeholder.id, changes);
  const finish = () => {
    store().setIsStreaming(false);
    endTimer(totalTimer);
  };

  try {
    const systemPrompt = buildSystemPrompt(preferredLanguageOf(settings), serverPromptCache.prompt, turn.isCloud);
    const messages: AgentMessage[] = turnRequestMessages(systemPrompt, history, text);
    debugLog("AI", `Sending ${messages.length} messages to LLM`);

    const reply = turn.isCloud
      ? await runWithTools(messages, callbacks, updatePlaceholder)
      : await runPlain(messages, callbacks, updatePlaceholder);
    store().appendStreamingContent(reply);
    finish();
    pipelineStep("AI_REQUEST_COMPLETE", { responseLength: reply.length });
    return reply;
  } catch (error) {
    const message = messageOf(error);
    debugLog("AI", `Error: ${message}`);
    updatePlaceholder({ content: apologyPrefix + message, isThinking: false });
    finish();
    callbacks.onError?.(message);
    return null;
  }
}

type PlaceholderUpdate = (changes: Partial<ConversationMessage>) => void;

// The maker's server: the executor's loop with tools. A failed loop answers
// its apology as the reply (the listener has told onError).
async function runWithTools(messages: AgentMessage[], callbacks: ChatTurnCallbacks, updatePlaceholder: PlaceholderUpdate): Promise<string> {
  const toolCalls: ToolCall[] = [];
  const toolResults: ToolResult[] = [];
  const listener = (event: AgentEvent) => {
    switch (event.type) {
      case "thinking":
        callbacks.onThinking?.(event.message);
        break;
      case "tool_start":
        callbacks.onToolCall?.(event.toolCall);
        toolCalls.push(event.toolCall);
        updatePlaceholder({ content: `🔧 Using tool: ${event.toolCall.name}...`, isThinking: true, toolCalls: [...toolCalls] });
        break;
      case "tool_end":
        callbacks.onToolResult?.(event.toolResult);
        toolResults.push(event.toolResult);
        break;
      case "error":
        callbacks.onError?.(event.error);
        break;
      case "complete": {
        const { content, blocks } = readReply(event.response);
        callbacks.onResponse?.(content, blocks);
        break;
      }
    }
  };
  const timer = startTimer("llm_with_tools");
  const { response } = await agentExecutor.execute(messages, listener);
  endTimer(timer);
  const { content, blocks } = readReply(response);
  updatePlaceholder({
    content,
    isThinking: false,
    toolCalls: toolCalls.length > 0 ? toolCalls : undefined,
    toolResults: toolResults.length > 0 ? toolResults : undefined,
    richContent: blocks,
  });
  return response;
}

// The local model server or a custom endpoint: one call without tools.
async function runPlain(messages: AgentMessage[], callbacks: ChatTurnCallbacks, updatePlaceholder: PlaceholderUpdate): Promise<string> {
  callbacks.onThinking?.("Thinking...");
  const timer = startTimer("llm_local");
  const answer = await invoke<LlmChatResponse>("chat_with_llm", {
    request: { messages: messages.map(({ role, content }) => ({ role, content })), tools: null },
  });
  endTimer(timer);
  const reply = answer?.content ?? "";
  const { content, blocks } = readReply(reply);
  updatePlaceholder({ content, isThinking: false, richContent: blocks });
  callbacks.onResponse?.(content, blocks);
  return reply;
}

// Whether a turn runs now: a message sent meanwhile would be refused.
export function isChatTurnRunning(): boolean {
  return turnRunning;
}

// Stops a running cloud turn at the executor's next check. The guard stays
// until the turn has ended, so no second turn shares the executor with it.
export function cancelChatTurn(): void {
  agentExecutor.cancel();
  useConversationStore.getState().setIsStreaming(false);
}
