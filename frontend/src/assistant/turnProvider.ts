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

// A base address as the maker's server's default endpoint has it: scheme and
// host, nothing after.
function isBareOrigin(address: string): boolean {
  try {
    const url = new URL(address);
    return url.origin === address;
  } catch {
    return false;
  }
}

// The stored record keeps the default endpoint of the start that wrote it. A
// maker's-server endpoint that is a base address of another start is that
// start's default and follows today's base: kept, it would send every
// question to a server this start does not sign in to. One record each, so a
// view that selects it stays still.
const rebased = new WeakMap<LlmProviderSettings, LlmProviderSettings>();
function withCurrentBase(stored: LlmProviderSettings): LlmProviderSettings {
  if (stored.providerType !== "cloud" || stored.endpoint === serverBaseUrl || !isBareOrigin(stored.endpoint)) return stored;
  let current = rebased.get(stored);
  if (!current) rebased.set(stored, (current = { ...stored, endpoint: serverBaseUrl }));
  return current;
}

// A stored settings record may lack the key (it replaces the defaults whole).
// The same default record every time, so a view that selects it stays still.
export function llmProviderOf(settings: AppSettings): LlmProviderSettings {
  return settings.llmProvider ? withCurrentBase(settings.llmProvider) : defaultLlmProvider;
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
