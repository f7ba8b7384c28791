// The characters as the maker's server keeps them, and how they map onto the
// page's own: the list it answers, the bodies it takes, and the snapshot of
// the custom character by which a change is told from none.

import {
  type Character,
  type CharacterModel,
  type CharacterVoice,
  customCharacterId,
} from "../stores/characters";

export interface CloudCharacter {
  id: string;
  isCustom?: boolean;
  name?: string;
  description?: string;
  avatarImageUrl?: string;
  systemPromptAddition?: string;
  voiceId?: string;
  voiceProvider?: string;
  voiceSettings?: Record<string, unknown>;
  modelProvider?: string;
  modelId?: string;
  allowProactiveCoaching?: boolean;
  allowHighPriorityVoice?: boolean;
}

export interface CloudCatalogueEntry {
  voiceId?: string;
  modelId?: string;
  label?: string;
  provider?: string;
}

export interface CloudCharacterList {
  version?: string | number;
  selectedId?: string;
  characters?: CloudCharacter[];
  voiceCatalog?: CloudCatalogueEntry[];
  modelCatalog?: CloudCatalogueEntry[];
}

export interface CustomProfilePayload {
  characterId: typeof customCharacterId;
  customName: string;
  customPrompt: string;
  voiceId: string;
  voiceProvider: string;
  modelProvider?: string;
  modelId?: string;
  allowProactiveCoaching: boolean;
  allowHighPriorityVoice: boolean;
}

export const charactersPath = "/api/kw/characters";

function cloudVoice(cloud: CloudCharacter): CharacterVoice | undefined {
  if (!cloud.voiceId) return undefined;
  return {
    provider: (cloud.voiceProvider ?? "openai") as CharacterVoice["provider"],
    voiceId: cloud.voiceId,
    ...(cloud.voiceSettings ? { voiceSettings: cloud.voiceSettings } : {}),
  };
}

function cloudModel(cloud: CloudCharacter): CharacterModel | undefined {
  if (!cloud.modelProvider || !cloud.modelId) return undefined;
  return { provider: cloud.modelProvider === "ollama" ? "ollama" : "cloud", modelId: cloud.modelId };
}

// What the server says of a character the page has, its own values where the
// server gives none.
export function cloudChanges(cloud: CloudCharacter, local: Character): Partial<Character> {
  return {
    name: cloud.name ?? local.name,
    description: cloud.description ?? local.description,
    avatar: cloud.avatarImageUrl || local.avatar,
    systemPrompt: cloud.systemPromptAddition ?? local.systemPrompt,
    voice: cloudVoice(cloud) ?? local.voice,
    model: cloudModel(cloud) ?? local.model,
    policy: {
      allowProactiveCoaching: cloud.allowProactiveCoaching ?? local.policy?.allowProactiveCoaching ?? true,
      allowHighPriorityVoice: cloud.allowHighPriorityVoice ?? local.policy?.allowHighPriorityVoice ?? true,
    },
  };
}

// The server's custom character over the page's: its prompt is the server's alone.
export function cloudCustomChanges(cloud: CloudCharacter, local: Character): Partial<Character> {
  return { ...cloudChanges(cloud, local), systemPrompt: cloud.systemPromptAddition ?? "" };
}

export function customFromCloud(cloud: CloudCharacter): Character {
  return {
    id: customCharacterId,
    name: cloud.name ?? "",
    role: "race-engineer",
    description: cloud.description ?? "Your custom engineer character",
    avatar: cloud.avatarImageUrl || "engineer",
    systemPrompt: cloud.systemPromptAddition ?? "",
    voice: {
      provider: (cloud.voiceProvider ?? "openai") as CharacterVoice["provider"],
      voiceId: cloud.voiceId ?? "nova",
      ...(cloud.voiceSettings ? { voiceSettings: cloud.voiceSettings } : {}),
    },
    model: cloudModel(cloud) ?? { provider: "cloud", modelId: "gpt-5-mini" },
    policy: {
      allowProactiveCoaching: cloud.allowProactiveCoaching ?? true,
      allowHighPriorityVoice: cloud.allowHighPriorityVoice ?? true,
    },
    isPreset: false,
    isAvailable: true,
  };
}

// The members of the custom character that the server keeps, in a fixed order.
export function customSnapshot(character: Character): string {
  return JSON.stringify({
    name: character.name,
    systemPrompt: character.systemPrompt,
    voiceProvider: character.voice?.provider,
    voiceId: character.voice?.voiceId,
    modelProvider: character.model?.provider ?? "cloud",
    modelId: character.model?.modelId ?? "gpt-5-mini",
    allowProactiveCoaching: character.policy?.allowProactiveCoaching ?? true,
    allowHighPriorityVoice: character.policy?.allowHighPriorityVoice ?? true,
  });
}

export function customProfilePayload(character: Character): CustomProfilePayload {
  return {
    characterId: customCharacterId,
    customName: character.name,
    customPrompt: character.systemPrompt,
    voiceId: character.voice.voiceId,
    voiceProvider: character.voice.provider,
    modelProvider: character.model?.provider,
    modelId: character.model?.modelId,
    allowProactiveCoaching: character.policy?.allowProactiveCoaching ?? true,
    allowHighPriorityVoice: character.policy?.allowHighPriorityVoice ?? true,
  };
}
