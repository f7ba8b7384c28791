// The menu under the top bar's character pill: the characters that can be
// chosen, and the way to the Characters tab.

import { Check, Settings2 } from "lucide-react";
import { CharacterAvatar } from "../chat/CharacterAvatar";
import { cx } from "../lib/classNames";
import { useCharacterStore } from "../stores/characterStore";
import { useUiStore } from "../stores/uiStore";
import { modelProviderOf } from "./characterLabels";

export function QuickCharacterSelect({ onClose }: { onClose(): void }) {
  const characters = useCharacterStore((state) => state.characters);
  const activeCharacterId = useCharacterStore((state) => state.activeCharacterId);
  const setActiveCharacter = useCharacterStore((state) => state.setActiveCharacter);
  const setDataPanelTab = useUiStore((state) => state.setDataPanelTab);
  return (
    <div
      role="menu"
      // It opens inside the top bar, a drag region: a press on its heading
      // or padding chooses nothing but must not move the window either.
      data-kerbwise-drag-region="false"
      className="absolute top-full left-0 z-50 mt-1.5 min-w-[220px] overflow-hidden rounded-lg border border-racing-border bg-racing-dark py-1 shadow-xl shadow-black/60"
      data-quick-character-select
    >
      <div className="px-3 pt-1.5 pb-1 text-[10px] font-semibold tracking-wider text-gray-500 uppercase">Quick Character Select</div>
      {characters
        .filter((character) => character.isAvailable)
        .map((character) => {
          const active = character.id === activeCharacterId;
          return (
            <button
              key={character.id}
              type="button"
              role="menuitemradio"
              aria-checked={active}
              onClick={() => {
                setActiveCharacter(character.id);
                onClose();
              }}
              className={cx(
                "flex w-full items-center gap-2 px-3 py-1.5 text-left text-xs transition-colors",
                active ? "bg-ai-primary/15 text-white" : "text-gray-300 hover:bg-white/5",
              )}
            >
              <CharacterAvatar characterId={character.id} avatar={character.avatar} className="h-4 w-4" iconClassName="text-[9px]" />
              <span className="min-w-0 flex-1 truncate">{character.name}</span>
              {active && <Check className="h-3.5 w-3.5 text-ai-primary" />}
              <span className="text-[9px] tracking-wide text-gray-500 uppercase">{modelProviderOf(character)}</span>
            </button>
          );
        })}
      <div className="my-1 border-t border-racing-border" />
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          setDataPanelTab("character");
          onClose();
        }}
        className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-xs text-gray-400 transition-colors hover:bg-white/5 hover:text-white"
      >
        <Settings2 className="h-3.5 w-3.5" />
        Manage Characters…
      </button>
    </div>
  );
}
