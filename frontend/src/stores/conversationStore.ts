// The chat history: every conversation with its messages, the conversation
// new messages go to, and the live state of the answer being produced (the
// latter never stored). When local storage is full, the stored history leaves
// out the conversations changed longest ago; the current one always stays.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import type { FitToQuota, LongLists } from "./persistence";
import { persisted, restoreLongLists } from "./persistence";

export type MessageRole = "user" | "assistant" | "system";
export type MessageChannel = "general" | "live_coaching";

export interface RuntimeMeta {
  modelProvider?: string;
  modelId?: string;
  allowProactiveCoaching?: boolean;
  allowHighPriorityVoice?: boolean;
}

export interface MessageToolCall {
  id: string;
  name: string;
  arguments: unknown;
}

export interface MessageToolResult {
  toolCallId?: string;
  name?: string;
  [key: string]: unknown;
}

export interface ToolStep {
  id: string;
  name: string;
  status: "completed" | "error";
  source: "local" | "cloud";
}

export interface ConversationMessage {
  id: string;
  role: MessageRole;
  channel: MessageChannel;
  content: string;
  timestamp: number;
  isThinking?: boolean;
  characterId?: string;
  characterName?: string;
  coachingEventType?: string;
  coachingPriority?: string;
  coachingConfidence?: number;
  coachingReason?: string;
  runtimeMeta?: RuntimeMeta;
  toolCalls?: MessageToolCall[];
  toolResults?: MessageToolResult[];
  toolSteps?: ToolStep[];
  richContent?: unknown[];
}

export interface Conversation {
  id: string;
  title: string;
  messages: ConversationMessage[];
  createdAt: number;
  updatedAt: number;
}

export interface ExecutingTool {
  id: string;
  name: string;
  startedAt: number;
  status: "executing" | "completed" | "error";
  result?: unknown;
}

interface StoredConversations {
  conversations: Conversation[];
  currentConversation: Conversation | null;
}

interface ConversationState extends StoredConversations {
  isStreaming: boolean;
  streamingContent: string;
  executingTools: ExecutingTool[];
  createNewConversation(): Conversation;
  setCurrentConversation(conversation: Conversation): void;
  deleteConversation(id: string): void;
  addMessage(message: ConversationMessage): void;
  updateMessage(id: string, changes: Partial<ConversationMessage>): void;
  // The same in a given conversation, current or not: a reply lands where its question was asked.
  updateMessageIn(conversationId: string, id: string, changes: Partial<ConversationMessage>): void;
  // Puts a message right after another of a given conversation (nothing when that one is gone):
  // a question that waited for its turn gets its reply below it, above the questions asked since.
  insertMessageAfter(conversationId: string, afterId: string, message: ConversationMessage): void;
  setIsStreaming(streaming: boolean): void;
  appendStreamingContent(text: string): void;
  clearStreamingContent(): void;
  addExecutingTool(id: string, name: string): void;
  completeExecutingTool(id: string, success: boolean, result: unknown): void;
  clearExecutingTools(): void;
}

// "Chat - Mar 1, 02:05 PM". Newer ICU data puts a narrow no-break space before
// AM/PM; titles are stored with a plain blank, whatever the engine's data.
export function conversationTitle(at: Date = new Date()): string {
  const text = at.toLocaleString("en-US", { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", hour12: true });
  return `Chat - ${text.replace(/[\u202f\u00a0\u2009]/g, " ")}`;
}

// The current conversation changed: its entry in the list takes the new value.
function withCurrent(state: StoredConversations, current: Conversation): StoredConversations {
  return {
    currentConversation: current,
    conversations: state.conversations.map((conversation) => (conversation.id === current.id ? current : conversation)),
  };
}

// The messages of one conversation, current or not, changed; the same state when it is gone.
function withMessagesOf(
  state: ConversationState,
  conversationId: string,
  change: (messages: ConversationMessage[]) => ConversationMessage[],
): Partial<ConversationState> {
  const isCurrent = state.currentConversation?.id === conversationId;
  const conversation = isCurrent ? state.currentConversation : state.conversations.find((candidate) => candidate.id === conversationId);
  if (!conversation) return state;
  const changed = { ...conversation, messages: change(conversation.messages), updatedAt: Date.now() };
  return isCurrent
    ? withCurrent(state, changed)
    : { conversations: state.conversations.map((candidate) => (candidate.id === conversationId ? changed : candidate)) };
}

export const leaveOutOldestConversations: FitToQuota<StoredConversations> = (state, count) => {
  const currentId = state.currentConversation?.id;
  // The list is newest first: among equal change times, the one further down is older.
  const candidates = state.conversations
    .map((conversation, position) => ({ conversation, position }))
    .filter(({ conversation }) => conversation.id !== currentId)
    .sort((a, b) => a.conversation.updatedAt - b.conversation.updatedAt || b.position - a.position)
    .map(({ conversation }) => conversation);
  if (count > candidates.length) return null;
  const leftOut = new Set(candidates.slice(0, count).map((conversation) => conversation.id));
  return {
    state: { ...state, conversations: state.conversations.filter((conversation) => !leftOut.has(conversation.id)) },
    leftOut: candidates.slice(0, count).map((conversation) => `${conversation.id} (${conversation.title})`),
  };
};

// Each conversation's messages grow with a race; the current conversation is the same one as its entry in the list.
export const conversationMessages: LongLists<StoredConversations, ConversationMessage> = {
  lists(state) {
    const lists = new Map<string, readonly ConversationMessage[]>();
    for (const conversation of state.conversations) lists.set(conversation.id, conversation.messages);
    if (state.currentConversation && !lists.has(state.currentConversation.id))
      lists.set(state.currentConversation.id, state.currentConversation.messages);
    return lists;
  },
  withLists(state, lists) {
    const replaced = (conversation: Conversation): Conversation => {
      const messages = lists.get(conversation.id);
      return messages ? { ...conversation, messages: [...messages] } : conversation;
    };
    const conversations = state.conversations.map(replaced);
    const current = state.currentConversation;
    return {
      conversations,
      currentConversation: current && (conversations.find((conversation) => conversation.id === current.id) ?? replaced(current)),
    };
  },
  itemKey: (message) => message.id,
};

export const useConversationStore = create<ConversationState>()(
  persist(
    (set, get) => ({
      conversations: [],
      currentConversation: null,
      isStreaming: false,
      streamingContent: "",
      executingTools: [],

      createNewConversation() {
        const now = Date.now();
        const conversation: Conversation = {
          id: crypto.randomUUID(),
          title: conversationTitle(new Date(now)),
          messages: [],
          createdAt: now,
          updatedAt: now,
        };
        set((state) => ({ conversations: [conversation, ...state.conversations], currentConversation: conversation }));
        return conversation;
      },
      setCurrentConversation: (conversation) => set((state) => withCurrent(state, conversation)),
      deleteConversation(id) {
        set((state) => {
          const conversations = state.conversations.filter((conversation) => conversation.id !== id);
          const currentConversation =
            state.currentConversation?.id === id ? (conversations[0] ?? null) : state.currentConversation;
          return { conversations, currentConversation };
        });
      },
      addMessage(message) {
        const current = get().currentConversation;
        if (!current) return;
        set((state) => withCurrent(state, { ...current, messages: [...current.messages, message], updatedAt: Date.now() }));
      },
      updateMessage(id, changes) {
        const current = get().currentConversation;
        if (!current) return;
        const messages = current.messages.map((message) => (message.id === id ? { ...message, ...changes } : message));
        set((state) => withCurrent(state, { ...current, messages, updatedAt: Date.now() }));
      },
      updateMessageIn: (conversationId, id, changes) =>
        set((state) => withMessagesOf(state, conversationId, (messages) => messages.map((message) => (message.id === id ? { ...message, ...changes } : message)))),
      insertMessageAfter: (conversationId, afterId, message) =>
        set((state) =>
          withMessagesOf(state, conversationId, (messages) => {
            const at = messages.findIndex((candidate) => candidate.id === afterId);
            return at < 0 ? messages : [...messages.slice(0, at + 1), message, ...messages.slice(at + 1)];
          }),
        ),
      setIsStreaming: (isStreaming) => set({ isStreaming }),
      appendStreamingContent: (text) => set((state) => ({ streamingContent: state.streamingContent + text })),
      clearStreamingContent: () => set({ streamingContent: "" }),
      addExecutingTool: (id, name) =>
        set((state) => ({
          executingTools: [...state.executingTools, { id, name, startedAt: Date.now(), status: "executing" }],
        })),
      completeExecutingTool: (id, success, result) =>
        set((state) => ({
          executingTools: state.executingTools.map((tool) =>
            tool.id === id ? { ...tool, status: success ? "completed" : "error", result } : tool,
          ),
        })),
      clearExecutingTools: () => set({ executingTools: [] }),
    }),
    persisted<ConversationState, StoredConversations>({
      name: "norvella-conversations",
      version: 0,
      partialize: (state) => ({ conversations: state.conversations, currentConversation: state.currentConversation }),
      fitToQuota: leaveOutOldestConversations,
      longLists: conversationMessages,
    }),
  ),
);

// Settles once the archived older messages are back in the store (at once
// where there is no archive).
export const conversationsRestored: Promise<void> = restoreLongLists(useConversationStore);
