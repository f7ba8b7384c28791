// The main window's top bar: brand, the character pill with its quick select,
// and the buttons for a new chat, the profile and settings tabs and the panel.
// The window has no title bar of its own: the bar's background, the brand
// block and the spacer are drag regions, so the window is moved by them
// (buttons inside a region do not drag).

import { ChevronDown, PanelRightClose, PanelRightOpen, Plus, Settings, User, Users } from "lucide-react";
import { memo, useEffect, useRef, useState } from "react";
import { CharacterAvatar } from "../chat/CharacterAvatar";
import { cx } from "../lib/classNames";
import { useCharacterStore } from "../stores/characterStore";
import { useConversationStore } from "../stores/conversationStore";
import { useUiStore } from "../stores/uiStore";
import { allowsProactiveCoaching, modelProviderOf } from "./characterLabels";
import { QuickCharacterSelect } from "./QuickCharacterSelect";
import { TopBarButton } from "./TopBarButton";

// The marker the window's drag handler looks for.
const dragRegion = { "data-kerbwise-drag-region": "" };

function CharacterPill({ open, onToggle }: { open: boolean; onToggle(): void }) {
  const character = useCharacterStore((state) => state.characters.find((candidate) => candidate.id === state.activeCharacterId));
  return (
    <button
      type="button"
      onClick={onToggle}
      aria-haspopup="menu"
      aria-expanded={open}
      className={cx(
        "flex h-7 max-w-[360px] min-w-0 items-center gap-1.5 rounded-full border px-2 text-xs transition-colors",
        open ? "border-ai-primary/40 bg-ai-primary/10" : "border-racing-border bg-racing-card/80 hover:border-gray-600",
      )}
      data-character-pill
    >
      {character ? (
        <>
          <CharacterAvatar characterId={character.id} avatar={character.avatar} className="h-4 w-4" iconClassName="text-[9px]" />
          <span className="truncate font-medium text-gray-200">{character.name}</span>
          <span className="hidden text-[9px] tracking-wider text-gray-500 uppercase md:inline">{modelProviderOf(character).toUpperCase()}</span>
          {allowsProactiveCoaching(character) ? (
            <span className="hidden rounded bg-green-500/15 px-1 text-[9px] font-semibold text-green-400 lg:inline">P-On</span>
          ) : (
            <span className="hidden rounded bg-amber-500/15 px-1 text-[9px] font-semibold text-amber-400 lg:inline">P-Off</span>
          )}
        </>
      ) : (
        <>
          <Users className="h-3.5 w-3.5 text-gray-400" />
          <span className="text-gray-300">Character</span>
        </>
      )}
      <ChevronDown className={cx("h-3 w-3 shrink-0 text-gray-500 transition-transform", open && "rotate-180")} />
    </button>
  );
}

// Drawn again only for what its stores hold: the chat screen above it changes
// with every turn and every simulator poll.
export const TopBar = memo(function TopBar({ className }: { className?: string }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const pill = useRef<HTMLDivElement>(null);
  const dataPanelOpen = useUiStore((state) => state.dataPanelOpen);
  const setDataPanelTab = useUiStore((state) => state.setDataPanelTab);
  const toggleDataPanel = useUiStore((state) => state.toggleDataPanel);
  const createNewConversation = useConversationStore((state) => state.createNewConversation);

  // A press anywhere outside the pill and its menu (which sits inside the
  // pill's box), or Escape, closes the menu.
  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!pill.current?.contains(target)) setMenuOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, []);

  return (
    <header
      {...dragRegion}
      className={cx(
        "relative z-30 flex h-10 shrink-0 items-center gap-2 border-b border-racing-border bg-racing-darker/80 px-2.5 select-none",
        className,
      )}
      data-top-bar
    >
      <div {...dragRegion} className="flex shrink-0 items-center gap-2">
        <div className="flex h-6 w-6 items-center justify-center rounded-md bg-ai-primary/20 ring-1 ring-ai-primary/40">
          <span className="text-[9px] font-bold tracking-tight text-ai-primary">KW</span>
        </div>
        <span className="hidden text-sm font-semibold text-gray-300 sm:inline">Kerbwise</span>
      </div>
      <div ref={pill} className="relative ml-1 min-w-0">
        <CharacterPill open={menuOpen} onToggle={() => setMenuOpen(!menuOpen)} />
        {menuOpen && <QuickCharacterSelect onClose={() => setMenuOpen(false)} />}
      </div>
      <div {...dragRegion} className="h-full min-w-4 flex-1" data-top-bar-spacer />
      <div className="flex shrink-0 items-center gap-0.5">
        <TopBarButton icon={Plus} label="New Chat" onClick={() => createNewConversation()} />
        <TopBarButton icon={User} label="Profile" onClick={() => setDataPanelTab("profile")} />
        <TopBarButton icon={Settings} label="Settings" onClick={() => setDataPanelTab("settings")} />
        <TopBarButton
          icon={dataPanelOpen ? PanelRightClose : PanelRightOpen}
          label={dataPanelOpen ? "Close panel" : "Open panel"}
          active={dataPanelOpen}
          onClick={toggleDataPanel}
        />
      </div>
    </header>
  );
});
