// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { type Character, migrateCharacters, presetCharacters, resolveAvatarSrc } from "../../src/stores/characters";
import { presetIds } from "../support/presets";
import { clearStorage, restart, seed, stored } from "../support/storage";
import { eventually } from "../support/eventually";

const characterStore = () => import("../../src/stores/characterStore");

afterEach(() => clearStorage());

function custom(changes: Partial<Character> = {}): Character {
  return {
    id: "custom",
    name: "Mine",
    role: "race-engineer",
    description: "my own",
    avatar: "",
    systemPrompt: "Be brief.",
    voice: { provider: "elevenlabs", voiceId: "v1" },
    isPreset: false,
    isAvailable: true,
    ...changes,
  };
}

describe("character migration", () => {
  it("drops retired presets by id or name, dedupes by id in place, appends missing presets", () => {
    const atlas = { ...custom({ id: "old-id", name: "  Atlas " }), isPreset: true };
    const brook = custom({ id: "BROOK", name: "Someone" });
    const harbor = { ...presetCharacters[1], name: "Harbor (mine)" };
    const harborAgain = { ...presetCharacters[1], name: "Harbor (later)" };
    const migrated = migrateCharacters({
      activeCharacterId: "old-id",
      characters: [atlas, harbor, custom(), brook, harborAgain],
      extra: { kept: true },
    });
    expect(migrated.characters.map((c) => c.id)).toEqual(["harbor", "custom", "vector", "summit", "flint", "maple", "ember"]);
    expect(migrated.characters[0].name).toBe("Harbor (later)");
    expect(migrated.activeCharacterId).toBe("vector");
    expect(migrated.extra).toEqual({ kept: true });
  });

  it.each([
    [{}, "vector"],
    [{ activeCharacterId: "custom", characters: [custom()] }, "custom"],
    [{ activeCharacterId: "gone", characters: [custom()] }, "vector"],
    [null, "vector"],
  ])("keeps the active id only when it survives: %j", (state, active) => {
    expect(migrateCharacters(state).activeCharacterId).toBe(active);
  });

  it("a version-3 state with Atlas active becomes the custom character and the six presets", async () => {
    seed("norvella-characters", { activeCharacterId: "atlas", characters: [custom({ id: "atlas", name: "Atlas" }), custom()] }, 3);
    const { useCharacterStore } = await restart(characterStore);
    expect(useCharacterStore.getState().characters.map((c) => c.id)).toEqual(["custom", ...presetIds]);
    expect(useCharacterStore.getState().activeCharacterId).toBe("vector");
    expect(stored("norvella-characters")!.version).toBe(4);
  });

  it("a version-4 state is used as stored: missing presets are not added back", async () => {
    const vector = { ...presetCharacters[0], description: "stored text" };
    seed("norvella-characters", { activeCharacterId: "vector", characters: [vector, custom()] }, 4);
    const { useCharacterStore } = await restart(characterStore);
    expect(useCharacterStore.getState().characters.map((c) => c.id)).toEqual(["vector", "custom"]);
    expect(useCharacterStore.getState().characters[0].description).toBe("stored text");
  });
});

describe("character store", () => {
  it("a fresh installation has the six presets with vector active", async () => {
    const { useCharacterStore } = await restart(characterStore);
    const state = useCharacterStore.getState();
    expect(state.characters.map((c) => c.id)).toEqual(presetIds);
    expect(state.getActiveCharacter()!.name).toBe("Vector");
    for (const character of state.characters)
      expect(character).toMatchObject({
        role: "race-engineer",
        model: { provider: "cloud", modelId: "gpt-5-mini" },
        policy: { allowProactiveCoaching: true, allowHighPriorityVoice: true },
        isPreset: true,
        isAvailable: true,
      });
    expect(state.characters.map((c) => [c.avatar, c.voice.voiceId])).toEqual([
      ["engineer", "nova"],
      ["coach", "shimmer"],
      ["summit", "nova"],
      ["flint", "alloy"],
      ["maple", "alloy"],
      ["ember", "shimmer"],
    ]);
  });

  it("selects only existing, available characters", async () => {
    const { useCharacterStore } = await restart(characterStore);
    const store = () => useCharacterStore.getState();
    store().addCustomCharacter(custom({ isAvailable: false }));
    store().setActiveCharacter("nobody");
    store().setActiveCharacter("custom");
    expect(store().activeCharacterId).toBe("vector");
    store().setActiveCharacter("flint");
    expect(store().activeCharacterId).toBe("flint");
  });

  it("presets can be changed only by the sync; the active custom character's deletion makes vector active", async () => {
    const { useCharacterStore } = await restart(characterStore);
    const store = () => useCharacterStore.getState();
    store().addCustomCharacter({ ...custom(), isPreset: true }); // always appended as a custom one
    store().updateCharacter("harbor", { name: "Changed" });
    store().deleteCustomCharacter("harbor");
    expect(store().characters.find((c) => c.id === "harbor")!.name).toBe("Harbor");
    store().syncCharacterFromCloud("harbor", { name: "From the cloud" });
    expect(store().characters.find((c) => c.id === "harbor")!.name).toBe("From the cloud");

    store().updateCharacter("custom", { name: "Renamed" });
    store().setActiveCharacter("custom");
    expect(store().getActiveCharacter()).toMatchObject({ name: "Renamed", isPreset: false });
    store().deleteCustomCharacter("custom");
    expect(store().activeCharacterId).toBe("vector");
    expect(store().characters.map((c) => c.id)).toEqual(presetIds);
    await eventually(() => expect((stored("norvella-characters")!.state.characters as Character[]).map((c) => c.id)).toEqual(presetIds));
  });
});

describe("character pictures", () => {
  it.each([
    [{ id: "custom", avatar: "/characters/harbor.svg" }, "/characters/harbor.svg"],
    [{ id: "custom", avatar: "" }, "/characters/default.svg"],
    [{ id: "custom", avatar: "  " }, "/characters/default.svg"],
    [{ id: "custom", avatar: "coach" }, "/characters/harbor.svg"],
    [{ id: "custom", avatar: "https://cdn.example/me.png" }, "https://cdn.example/me.png"],
    [{ id: "custom", avatar: "unknown-key" }, "/characters/default.svg"],
    [{ id: "vector", avatar: "engineer" }, "/characters/vector.svg"],
    [{ id: "ember", avatar: "" }, "/characters/ember.svg"],
  ])("%j shows %s", (character, src) => {
    expect(resolveAvatarSrc(character)).toBe(src);
  });
});
