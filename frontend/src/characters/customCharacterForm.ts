// The values of the custom-character editor: where they start, and the
// character they make when saved.

import type { LlmProviderSettings } from "../stores/settingsStore";
import type { Character, CharacterModel, CharacterVoice } from "../stores/characters";
import { guardCloudModel } from "./guardCloudModel";

export interface CustomCharacterForm {
  name: string;
  prompt: string;
  voiceChoice: string; // provider + ":" + voice id
  modelProvider: string;
  modelId: string;
}

export function voiceChoiceOf(voice: Pick<CharacterVoice, "provider" | "voiceId">): string {
  return `${voice.provider}:${voice.voiceId}`;
}

// The provider before the first ":", the id up to a second one.
export function voiceFromChoice(choice: string): CharacterVoice {
  const [provider, voiceId] = choice.split(":");
  return { provider: provider === "elevenlabs" ? "elevenlabs" : "openai", voiceId: voiceId || "nova" };
}

export function initialForm(custom: Character | undefined, llm: LlmProviderSettings | undefined): CustomCharacterForm {
  const settingsModel = llm?.model ?? "gpt-5-mini";
  if (custom) {
    const modelProvider = custom.model?.provider ?? "cloud";
    return {
      name: custom.name,
      prompt: custom.systemPrompt,
      voiceChoice: voiceChoiceOf(custom.voice),
      modelProvider,
      modelId: modelProvider === "cloud" ? guardCloudModel(custom.model?.modelId) : (custom.model?.modelId ?? settingsModel),
    };
  }
  const modelProvider = llm?.providerType ?? "cloud";
  return {
    name: "",
    prompt: "",
    voiceChoice: "openai:nova",
    modelProvider,
    modelId: modelProvider === "cloud" ? guardCloudModel(settingsModel) : settingsModel,
  };
}

export function canSave(form: CustomCharacterForm): boolean {
  return form.name.trim() !== "" && form.prompt.trim() !== "";
}

export function customCharacterFields(form: CustomCharacterForm): Omit<Character, "id" | "isPreset"> {
  return {
    name: form.name.trim(),
    role: "race-engineer",
    description: "Custom hybrid race engineer + coach created by user",
    avatar: "engineer",
    systemPrompt: form.prompt.trim(),
    voice: voiceFromChoice(form.voiceChoice),
    model: { provider: form.modelProvider as CharacterModel["provider"], modelId: form.modelId },
    policy: { allowProactiveCoaching: true, allowHighPriorityVoice: true },
    isAvailable: true,
  };
}
