// The chat hook of the main window: turns one message (typed, spoken or a
// coaching prompt) into one assistant turn (see chatTurn.ts), and keeps the
// native language-model settings in step with the page. When it mounts it
// makes sure the assistant module has started and asks the maker's server
// for its instructions; it sends the provider settings now, whenever they or
// the active character's model change, and whenever the session token
// changes (the native side copies the token when it takes the settings, so a
// cloud chat never runs with a stale token or none).

import { useCallback, useEffect, useRef, useState } from "react";
import { onSessionTokenChange } from "../auth/useAuth";
import { log } from "../lib/logger";
import { invoke } from "../platform/native";
import { useCharacterStore } from "../stores/characterStore";
import { useSettingsStore } from "../stores/settingsStore";
import { type ChatSendOptions, type ChatTurnCallbacks, cancelChatTurn, startChatTurn } from "./chatTurn";
import { initializeAI, isAIInitialized } from "./initializeAI";
import { refreshServerPrompt } from "./serverPrompt";
import { type LlmProviderConfig, llmProviderConfig, llmProviderOf, turnProvider } from "./turnProvider";

export type { ChatSendOptions } from "./chatTurn";
export type AssistantChatOptions = ChatTurnCallbacks;

export interface AssistantChat {
  // True while a turn of this hook runs or waits for the one running.
  isProcessing: boolean;
  // The reply text; null when the message was blank, a coaching prompt came
  // while a turn ran (nothing is stored then) or the turn failed without a
  // reply. The driver's message sent while a turn runs waits for it.
  sendMessage(text: string, options?: ChatSendOptions): Promise<string | null>;
  cancelRequest(): void;
}

function pushLlmConfig(config: LlmProviderConfig): void {
  invoke("set_llm_config", { config }).catch((error) => log.ai.error("Failed to sync LLM config", error));
}

export function useAssistantChat(options: AssistantChatOptions = {}): AssistantChat {
  const [isProcessing, setIsProcessing] = useState(false);
  // This view's turns, running or waiting.
  const turnsTaken = useRef(0);
  const callbacks = useRef(options);
  callbacks.current = options;

  const llmProvider = useSettingsStore((state) => llmProviderOf(state.settings));
  const character = useCharacterStore((state) => state.getActiveCharacter());
  const { provider, model } = turnProvider(llmProvider, character);
  const config = llmProviderConfig(llmProvider, { provider, model, isCloud: provider === "cloud" });
  const latestConfig = useRef(config);
  latestConfig.current = config;

  useEffect(() => {
    if (!isAIInitialized()) initializeAI();
    void refreshServerPrompt();
  }, []);

  useEffect(() => {
    pushLlmConfig(latestConfig.current);
  }, [llmProvider, provider, model]);

  useEffect(() => onSessionTokenChange(() => pushLlmConfig(latestConfig.current)), []);

  const sendMessage = useCallback(async (text: string, sendOptions: ChatSendOptions = {}) => {
    // Callbacks read at call time: the view's newest ones.
    const turn = startChatTurn(text, sendOptions, {
      onToolCall: (call) => callbacks.current.onToolCall?.(call),
      onToolResult: (result) => callbacks.current.onToolResult?.(result),
      onThinking: (message) => callbacks.current.onThinking?.(message),
      onResponse: (reply, blocks) => callbacks.current.onResponse?.(reply, blocks),
      onError: (message) => callbacks.current.onError?.(message),
    });
    if (!turn) return null;
    turnsTaken.current += 1;
    setIsProcessing(true);
    try {
      return await turn;
    } finally {
      turnsTaken.current -= 1;
      if (turnsTaken.current === 0) setIsProcessing(false);
    }
  }, []);

  const cancelRequest = useCallback(() => {
    cancelChatTurn();
    setIsProcessing(false);
  }, []);

  return { isProcessing, sendMessage, cancelRequest };
}
