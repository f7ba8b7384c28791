// One assistant turn: the message and a placeholder reply go into the current
// conversation, the system prompt and the conversation's newest messages
// (turnRequest.ts) go to the language model (through the agent executor with
// tools for the maker's server, as one plain call for the others), and the
// reply with its tool calls and rich blocks is written into the placeholder.
//
// One turn runs at a time on the page: the executor is shared and its
// listener, cancel and state belong to the turn that runs. The driver's own
// messages are never refused: one sent while a turn runs is stored at once
// and waits, and the turns of waiting messages run one after another, in the
// order they were sent, each reply placed right below its question. The
// coaching engine's prompts are dropped (not stored) while a turn runs or a
// driver's message waits: a callout is worth nothing late. The guard is set
// before the first wait, so a coaching prompt and a typed message in the same
// tick cannot both start. The reply goes to the conversation the message was
// sent in, whichever one is current by then.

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

// Who sent a message: the driver (typed or spoken) or the coaching engine.
// Not given, a text with the coaching marker is the engine's, any other the driver's.
export type MessageSender = "driver" | "coaching";

export interface ChatSendOptions {
  channel?: MessageChannel;
  sender?: MessageSender;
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

// The running turn and the driver's messages waiting for it.
let turnsTaken = 0;
// Settles once the newest turn taken has ended: the next waiting one starts then.
let lastTurn: Promise<unknown> = Promise.resolve();

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function channelOf(text: string, options: ChatSendOptions): MessageChannel {
  return options.channel ?? (hasCoachingMarker(text) ? "live_coaching" : "general");
}

function senderOf(text: string, options: ChatSendOptions): MessageSender {
  return options.sender ?? (hasCoachingMarker(text) ? "coaching" : "driver");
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

// A message stored in its conversation, its turn to come.
interface StoredQuestion {
  text: string;
  options: ChatSendOptions;
  channel: MessageChannel;
  conversationId: string;
  id: string;
}

// Starts a turn, or, for a driver's message while a turn runs, stores the
// message and starts its turn once those before it have ended. Answers null
// at once (and stores nothing) when the text is blank, or when it is the
// coaching engine's while a turn runs or waits. The turn's promise answers
// the reply text, or null when it failed without one.
export function startChatTurn(
  text: string,
  options: ChatSendOptions = {},
  callbacks: ChatTurnCallbacks = {},
): Promise<string | null> | null {
  if (text.trim() === "") return null;
  const busy = turnsTaken > 0;
  if (busy && senderOf(text, options) === "coaching") return null;
  turnsTaken += 1;
  const question = storeQuestion(text, options);
  const turn = busy ? lastTurn.then(() => runTurn(question, callbacks)) : runTurn(question, callbacks);
  const ended = turn.finally(() => {
    turnsTaken -= 1;
  });
  lastTurn = ended.catch(() => undefined);
  return ended;
}

function storeQuestion(text: string, options: ChatSendOptions): StoredQuestion {
  const conversations = useConversationStore.getState();
  const conversation = conversations.currentConversation ?? conversations.createNewConversation();
  const channel = channelOf(text, options);
  const id = crypto.randomUUID();
  // The question is stamped before its reply's placeholder.
  useConversationStore.getState().addMessage({ id, role: "user", channel, ...coachingFields(options), content: text, timestamp: Date.now() });
  return { text, options, channel, conversationId: conversation.id, id };
}

// The question's conversation as it stands now, and where the question is in
// it (searched from the newest end, where it is). Messages stored after it
// (questions still waiting) are not its history.
function conversationAt(question: StoredQuestion): { messages: readonly ConversationMessage[]; end: number } {
  const { currentConversation, conversations } = useConversationStore.getState();
  const conversation =
    currentConversation?.id === question.conversationId
      ? currentConversation
      : conversations.find((candidate) => candidate.id === question.conversationId);
  const messages = conversation?.messages ?? [];
  let end = messages.length - 1;
  while (end >= 0 && messages[end].id !== question.id) end -= 1;
  return { messages, end: Math.max(end, 0) };
}

async function runTurn(question: StoredQuestion, callbacks: ChatTurnCallbacks): Promise<string | null> {
  const { text, options, channel } = question;
  const conversations = useConversationStore.getState();
  pipelineStep("AI_REQUEST_START", { messageLength: text.length });
  const totalTimer = startTimer("ai_total");
  conversations.setIsStreaming(true);
  conversations.clearStreamingContent();

  const history = conversationAt(question);
  const character = useCharacterStore.getState().getActiveCharacter();
  const settings = useSettingsStore.getState().settings;
  const turn = turnProvider(llmProviderOf(settings), character);
  const store = () => useConversationStore.getState();
  const placeholder = placeholderOf(channel, options, character);
  store().insertMessageAfter(question.conversationId, question.id, placeholder);
  const updatePlaceholder = (changes: Partial<ConversationMessage>) =>
    store().updateMessageIn(question.conversationId, placeholder.id, changes);
  const finish = () => {
    store().setIsStreaming(false);
    endTimer(totalTimer);
  };

  try {
    const systemPrompt = buildSystemPrompt(preferredLanguageOf(settings), serverPromptCache.prompt, turn.isCloud);
    const messages: AgentMessage[] = turnRequestMessages(systemPrompt, history.messages, history.end, text);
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

// Stops a running cloud turn at the executor's next check. The guard stays
// until the turn has ended, so no second turn shares the executor with it.
export function cancelChatTurn(): void {
  agentExecutor.cancel();
  useConversationStore.getState().setIsStreaming(false);
}
