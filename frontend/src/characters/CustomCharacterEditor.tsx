// The editor dialog of the one custom character. It is drawn at the
// document's root: inside the data panel, whose backdrop filter makes it the
// containing block of fixed elements, the dialog was confined to the panel
// and a short window cut off its buttons.

import { X } from "lucide-react";
import { motion } from "motion/react";
import { createPortal } from "react-dom";
import { SelectField } from "../lib/SelectField";
import type { Catalogue, ModelOption } from "./characterCatalogue";
import { canSave, type CustomCharacterForm } from "./customCharacterForm";

interface Props {
  form: CustomCharacterForm;
  catalogue: Catalogue;
  exists: boolean;
  saving: boolean;
  change(form: CustomCharacterForm): void;
  changeProvider(provider: string): void;
  save(): void;
  close(): void;
}

const field = "w-full rounded-lg border border-racing-border bg-racing-darker px-3 py-2 text-sm text-white outline-none focus:border-ai-primary";
const label = "mb-1 block text-xs font-medium text-white/70";

export function CustomCharacterEditor({ form, catalogue, exists, saving, change, changeProvider, save, close }: Props) {
  const models: ModelOption[] =
    form.modelProvider === "cloud" || form.modelProvider === "ollama" ? catalogue.models[form.modelProvider] : [];
  return createPortal(
    <motion.div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      onClick={close}
    >
      <motion.div
        role="dialog"
        aria-modal="true"
        aria-labelledby="custom-character-title"
        className="w-full max-w-md rounded-2xl border border-racing-border bg-racing-card p-5 shadow-2xl"
        initial={{ scale: 0.96, y: 8 }}
        animate={{ scale: 1, y: 0 }}
        exit={{ scale: 0.96, y: 8 }}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mb-4 flex items-center justify-between">
          <h2 id="custom-character-title" className="text-lg font-semibold">
            Advanced Custom Character
          </h2>
          <button type="button" aria-label="Close" className="rounded p-1 text-white/60 hover:text-white" onClick={close}>
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </div>
        <div className="flex flex-col gap-3">
          <div>
            <label className={label} htmlFor="custom-name">
              Name
            </label>
            <input
              id="custom-name"
              className={field}
              placeholder="e.g. Apex"
              value={form.name}
              onChange={(event) => change({ ...form, name: event.target.value })}
            />
          </div>
          <div>
            <label className={label} htmlFor="custom-prompt">
              Prompt
            </label>
            <textarea
              id="custom-prompt"
              rows={5}
              className={field}
              placeholder="Persona instruction (how this character should respond)"
              value={form.prompt}
              onChange={(event) => change({ ...form, prompt: event.target.value })}
            />
          </div>
          <div>
            <label className={label} htmlFor="custom-voice">
              Voice
            </label>
            <SelectField id="custom-voice" value={form.voiceChoice} onChange={(value) => change({ ...form, voiceChoice: value })}>
              {catalogue.voices.map((voice) => (
                <option key={`${voice.provider}:${voice.value}`} value={`${voice.provider}:${voice.value}`}>
                  {voice.label} ({voice.provider})
                </option>
              ))}
            </SelectField>
          </div>
          <div>
            <label className={label} htmlFor="custom-provider">
              Model Provider
            </label>
            <SelectField id="custom-provider" value={form.modelProvider} onChange={changeProvider}>
              <option value="cloud">Cloud</option>
              <option value="ollama">Ollama</option>
            </SelectField>
          </div>
          <div>
            <label className={label} htmlFor="custom-model">
              Model
            </label>
            <SelectField id="custom-model" value={form.modelId} onChange={(value) => change({ ...form, modelId: value })}>
              {models.map((model) => (
                <option key={model.value} value={model.value}>
                  {model.label}
                </option>
              ))}
            </SelectField>
            <p className="mt-1 text-xs text-white/40">Model selection is ready and will expand with future options.</p>
          </div>
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className="rounded-lg border border-racing-border px-4 py-2 text-sm text-white/80 hover:bg-white/5" onClick={close}>
            Cancel
          </button>
          <button
            type="button"
            className="rounded-lg bg-ai-primary px-4 py-2 text-sm font-semibold text-racing-darker disabled:opacity-40"
            disabled={saving || !canSave(form)}
            onClick={save}
          >
            {saving ? "Saving..." : exists ? "Save Custom Character" : "Create Custom Character"}
          </button>
        </div>
      </motion.div>
    </motion.div>,
    document.body,
  );
}
