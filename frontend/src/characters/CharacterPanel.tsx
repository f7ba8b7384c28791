// The Characters tab: quick selection of the active character, and the
// editor of the driver's one custom character, kept in step with the
// maker's server.

import { Pencil, Plus, Trash2 } from "lucide-react";
import { AnimatePresence } from "motion/react";
import { useEffect, useState } from "react";
import { useSignInState } from "../auth/signInState";
import { useCharacterStore } from "../stores/characterStore";
import { customCharacterId, resolveAvatarSrc } from "../stores/characters";
import { useSettingsStore } from "../stores/settingsStore";
import { type Catalogue, defaultCatalogue, fetchCatalogue } from "./characterCatalogue";
import { setCustomHidden } from "./characterSync";
import { CustomCharacterEditor } from "./CustomCharacterEditor";
import { customCharacterFields, type CustomCharacterForm, canSave, initialForm } from "./customCharacterForm";
import { useCharacterSync } from "./useCharacterSync";

const box = "rounded-xl border border-racing-border bg-racing-card p-4";

export function CharacterPanel() {
  const characters = useCharacterStore((state) => state.characters);
  const activeId = useCharacterStore((state) => state.activeCharacterId);
  const custom = characters.find((character) => character.id === customCharacterId);
  const llm = useSettingsStore((state) => state.settings.llmProvider);
  const signedIn = useSignInState((state) => state.user !== null);
  const token = useSignInState((state) => state.token);
  const { saveToCloud } = useCharacterSync({ syncOnMount: false, autoSave: false });

  const [catalogue, setCatalogue] = useState<Catalogue>(defaultCatalogue);
  const [form, setForm] = useState<CustomCharacterForm>(() => initialForm(custom, llm));
  const [editing, setEditing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [removing, setRemoving] = useState(false);

  useEffect(() => {
    if (!signedIn || !token) {
      setCatalogue(defaultCatalogue());
      return;
    }
    let current = true;
    void fetchCatalogue(token, catalogue).then((next) => current && setCatalogue(next));
    return () => {
      current = false;
    };
    // Read when the tab shows and when the sign-in changes, not when the lists do.
  }, [signedIn, token]);

  useEffect(() => {
    setForm(initialForm(custom, useSettingsStore.getState().settings.llmProvider));
  }, [custom]);

  const changeProvider = (provider: string) => {
    const group = provider === "cloud" || provider === "ollama" ? catalogue.models[provider] : [];
    setForm({ ...form, modelProvider: provider, modelId: group[0]?.value ?? llm?.model ?? "gpt-5-mini" });
  };

  const save = async () => {
    if (!canSave(form)) return;
    setSaving(true);
    try {
      const fields = customCharacterFields(form);
      const store = useCharacterStore.getState();
      if (custom) store.updateCharacter(customCharacterId, fields);
      else store.addCustomCharacter({ ...fields, id: customCharacterId, isPreset: false });
      setCustomHidden(false);
      await saveToCloud({ syncCustomProfile: true });
      setEditing(false);
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    setRemoving(true);
    try {
      useCharacterStore.getState().deleteCustomCharacter(customCharacterId);
      setCustomHidden(true);
      await saveToCloud();
      setEditing(false);
    } finally {
      setRemoving(false);
    }
  };

  return (
    <section className="flex flex-col gap-4 p-4" data-panel="characters">
      <div className={box}>
        <h3 className="text-sm font-semibold">Quick Select</h3>
        <p className="mb-3 mt-1 text-xs text-white/50">Default characters are locked. Create/edit only your custom character.</p>
        <div className="grid grid-cols-3 gap-2">
          {characters
            .filter((character) => character.isAvailable)
            .map((character) => {
              const active = character.id === activeId;
              return (
                <button
                  key={character.id}
                  type="button"
                  aria-pressed={active}
                  data-character={character.id}
                  className={`flex flex-col items-center gap-1 rounded-lg border p-2 text-center transition-colors ${
                    active ? "border-ai-primary bg-ai-primary/15" : "border-racing-border hover:border-white/30"
                  }`}
                  onClick={() => useCharacterStore.getState().setActiveCharacter(character.id)}
                >
                  <img src={resolveAvatarSrc(character)} alt="" className="h-12 w-12 rounded-full object-cover" />
                  <span className="text-sm font-medium">{character.name}</span>
                  <span className="text-[10px] text-white/50">Engineer + Coach</span>
                </button>
              );
            })}
        </div>
      </div>

      <div className={box}>
        <div className="flex items-center justify-between">
          <h3 className="text-sm font-semibold">Custom Character</h3>
          <div className="flex gap-2">
            {custom && (
              <button type="button" className="flex items-center gap-1 rounded-lg border border-racing-border px-3 py-1 text-xs hover:bg-white/5" onClick={() => setEditing(true)}>
                <Pencil className="h-3 w-3" aria-hidden="true" />
                Edit
              </button>
            )}
            <button type="button" className="flex items-center gap-1 rounded-lg bg-ai-primary px-3 py-1 text-xs font-semibold text-racing-darker" onClick={() => setEditing(true)}>
              <Plus className="h-3 w-3" aria-hidden="true" />
              {custom ? "New" : "Create"}
            </button>
          </div>
        </div>
        <p className="mt-2 text-xs text-white/50">
          Use the <span className="font-semibold text-ai-primary">+</span> button to open advanced character creator.
        </p>
        {custom && (
          <div className="mt-3 flex items-center gap-3 rounded-lg border border-racing-border p-2" data-row="custom-character">
            <img src={resolveAvatarSrc(custom)} alt="" className="h-10 w-10 rounded-full object-cover" />
            <div className="min-w-0 flex-1">
              <p className="truncate text-sm font-medium">{custom.name}</p>
              <p className="text-xs text-white/50">Custom character saved</p>
            </div>
            <button
              type="button"
              className="flex items-center gap-1 rounded-lg border border-racing-error/60 px-3 py-1 text-xs text-red-300 disabled:opacity-50"
              disabled={removing}
              onClick={() => void remove()}
            >
              <Trash2 className="h-3 w-3" aria-hidden="true" />
              {removing ? "Removing..." : "Remove"}
            </button>
          </div>
        )}
      </div>

      <AnimatePresence>
        {editing && (
          <CustomCharacterEditor
            form={form}
            catalogue={catalogue}
            exists={custom !== undefined}
            saving={saving}
            change={setForm}
            changeProvider={changeProvider}
            save={() => void save()}
            close={() => {
              setEditing(false);
              setForm(initialForm(custom, llm));
            }}
          />
        )}
      </AnimatePresence>
    </section>
  );
}
