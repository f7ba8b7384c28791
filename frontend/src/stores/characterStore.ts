// The character list and the active character, of the account signed in
// (accountStores.ts sets another account's aside). A stored state of the current
// version is used as stored; only the migration of an older one restores
// missing presets.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { type Character, defaultCharacterId, migrateCharacters, presetCharacters } from "./characters";
import { persisted } from "./persistence";

interface CharacterState {
  activeCharacterId: string;
  characters: Character[];
  getActiveCharacter(): Character | undefined;
  setActiveCharacter(id: string): void;
  addCustomCharacter(character: Character): void;
  updateCharacter(id: string, changes: Partial<Character>): void;
  syncCharacterFromCloud(id: string, changes: Partial<Character>): void;
  deleteCustomCharacter(id: string): void;
}

export const characterStoreVersion = 4;

export const useCharacterStore = create<CharacterState>()(
  persist(
    (set, get) => {
      const merge = (id: string, changes: Partial<Character>, presets: "presets too" | "custom only") =>
        set((state) => ({
          characters: state.characters.map((character) =>
            character.id === id && (presets === "presets too" || !character.isPreset) ? { ...character, ...changes } : character,
          ),
        }));
      return {
        activeCharacterId: defaultCharacterId,
        characters: presetCharacters.map((character) => ({ ...character })),
        getActiveCharacter: () => get().characters.find((character) => character.id === get().activeCharacterId),
        setActiveCharacter(id) {
          const character = get().characters.find((candidate) => candidate.id === id);
          if (character?.isAvailable) set({ activeCharacterId: id });
        },
        addCustomCharacter: (character) =>
          set((state) => ({ characters: [...state.characters, { ...character, isPreset: false }] })),
        updateCharacter: (id, changes) => merge(id, changes, "custom only"),
        syncCharacterFromCloud: (id, changes) => merge(id, changes, "presets too"),
        deleteCustomCharacter(id) {
          const character = get().characters.find((candidate) => candidate.id === id);
          if (!character || character.isPreset) return;
          set((state) => ({
            characters: state.characters.filter((candidate) => candidate.id !== id),
            activeCharacterId: state.activeCharacterId === id ? defaultCharacterId : state.activeCharacterId,
          }));
        },
      };
    },
    // Stored whole, so that members of an older state pass through the migration.
    persisted<CharacterState>({
      name: "norvella-characters",
      version: characterStoreVersion,
      migrate: (stored) => migrateCharacters(stored) as unknown as CharacterState,
    }),
  ),
);
