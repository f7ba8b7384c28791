// The custom-character editor's rules: the cloud model guard, the voice
// choice, the starting values and the server's catalogue.
import { describe, expect, it } from "vitest";
import { catalogueFrom, defaultCatalogue } from "../../src/characters/characterCatalogue";
import { canSave, customCharacterFields, initialForm, voiceFromChoice } from "../../src/characters/customCharacterForm";
import { guardCloudModel } from "../../src/characters/guardCloudModel";
import { presetCharacters } from "../../src/stores/characters";

const llm = (providerType: "cloud" | "ollama" | "custom", model: string) => ({ providerType, endpoint: "e", model, temperature: 1, maxTokens: 1024 });

describe("custom-character editor", () => {
  it.each([
    ["gpt-5-mini", "gpt-5-mini"],
    ["gpt-5-nano", "gpt-5-nano"],
    ["gpt-4o", "gpt-5-mini"],
    [undefined, "gpt-5-mini"],
  ])("the cloud model %j is kept as %j", (model, kept) => {
    expect(guardCloudModel(model)).toBe(kept);
  });

  it.each([
    ["openai:alloy", { provider: "openai", voiceId: "alloy" }],
    ["elevenlabs:", { provider: "elevenlabs", voiceId: "nova" }],
    ["elevenlabs:abc:def", { provider: "elevenlabs", voiceId: "abc" }],
    ["other:voice", { provider: "openai", voiceId: "voice" }],
    ["", { provider: "openai", voiceId: "nova" }],
  ])("the voice choice %j saves %j", (choice, voice) => {
    expect(voiceFromChoice(choice)).toEqual(voice);
  });

  it("starts from the custom character, or from the language-model settings without one", () => {
    const vector = presetCharacters[0];
    const ollamaCustom = { ...vector, id: "custom", isPreset: false, model: { provider: "ollama" as const, modelId: "llama3:8b" } };
    expect(initialForm(ollamaCustom, llm("cloud", "gpt-5-nano"))).toMatchObject({ modelProvider: "ollama", modelId: "llama3:8b", voiceChoice: "openai:nova" });
    const oldCloud = { ...ollamaCustom, model: { provider: "cloud" as const, modelId: "gpt-4" } };
    expect(initialForm(oldCloud, undefined)).toMatchObject({ modelProvider: "cloud", modelId: "gpt-5-mini" });
    expect(initialForm(undefined, llm("cloud", "gpt-4"))).toEqual({ name: "", prompt: "", voiceChoice: "openai:nova", modelProvider: "cloud", modelId: "gpt-5-mini" });
    expect(initialForm(undefined, llm("ollama", "qwen"))).toMatchObject({ modelProvider: "ollama", modelId: "qwen" });
  });

  it("saves only with a name and a prompt that are more than blanks; an ollama model id is kept", () => {
    const form = { name: "  ", prompt: "Be brief", voiceChoice: "openai:nova", modelProvider: "ollama", modelId: "llama3" };
    expect(canSave(form)).toBe(false);
    expect(canSave({ ...form, name: " Apex " })).toBe(true);
    expect(customCharacterFields({ ...form, name: " Apex " })).toMatchObject({
      name: "Apex",
      description: "Custom hybrid race engineer + coach created by user",
      avatar: "engineer",
      model: { provider: "ollama", modelId: "llama3" },
      policy: { allowProactiveCoaching: true, allowHighPriorityVoice: true },
      isAvailable: true,
    });
  });

  it("takes the server's catalogue: voices whole, models by provider with defaults for an empty group", () => {
    const current = defaultCatalogue();
    const next = catalogueFrom(
      {
        voiceCatalog: [{ voiceId: "v1", label: "Rachel", provider: "elevenlabs" }],
        modelCatalog: [
          { modelId: "llama3", label: "Llama 3", provider: "ollama" },
          { modelId: "x", label: "X", provider: "anthropic" },
        ],
      },
      current,
    );
    expect(next.voices).toEqual([{ value: "v1", label: "Rachel", provider: "elevenlabs" }]);
    expect(next.models).toEqual({ cloud: current.models.cloud, ollama: [{ value: "llama3", label: "Llama 3" }] });
    expect(catalogueFrom({ voiceCatalog: [], modelCatalog: [] }, next)).toEqual(next);
  });
});
