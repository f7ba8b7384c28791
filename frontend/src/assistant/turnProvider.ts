// Which language model a chat turn talks to, and the provider settings the
// native side is given for it. Provider and model follow the active
// character when it names a model; endpoint, temperature and the token limit
// always come from the settings.

import { serverBaseUrl } from "../config/baseUrls";
import type { Character } from "../stores/characters";
import { type AppSettings, defaultSettings, type LlmProviderSettings } from "../stores/settingsStore";

// The local model server of the driver's own machine.
export const localModelServerUrl = "http://localhost:11434";

export interface TurnProvider {
  provider: string;
  model: string;
  isCloud: boolean;
}

// What set_llm_config takes.
export interface LlmProviderConfig {
  provider_type: string;
  endpoint: string;
  model: string;
  temperature: number;
  max_tokens: number;
}

const defaultLlmProvider: LlmProviderSettings = defaultSettings().llmProvider!;

// A stored settings record may lack the key (it replaces the defaults whole).
// The same default record every time, so a view that selects it stays still.
export function llmProviderOf(settings: AppSettings): LlmProviderSettings {
  return settings.llmProvider ?? defaultLlmProvider;
}

export function turnProvider(settings: LlmProviderSettings, character: Character | undefined): TurnProvider {
  const provider = character?.model?.provider ?? settings.providerType;
  const model = character?.model?.modelId ?? settings.model;
  return { provider, model, isCloud: provider === "cloud" };
}

function sameOrigin(a: string, b: string): boolean {
  try {
    return new URL(a).origin === new URL(b).origin;
  } catch {
    return false;
  }
}

// No control sets the endpoint, so it stays the maker's server; a local model
// there would never answer, so the local model server is asked on this machine.
export function llmProviderConfig(settings: LlmProviderSettings, turn: TurnProvider): LlmProviderConfig {
  const endpoint =
    turn.provider === "ollama" && sameOrigin(settings.endpoint, serverBaseUrl) ? localModelServerUrl : settings.endpoint;
  return {
    provider_type: turn.provider,
    endpoint,
    model: turn.model,
    temperature: settings.temperature,
    max_tokens: settings.maxTokens,
  };
}
