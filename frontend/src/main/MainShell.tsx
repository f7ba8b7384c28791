// The main shell shown to a signed-in user. It keeps the driver's characters
// in step with the maker's server while it is shown. Until the chat, the bars
// and the data panel take its place, it hosts the set-up tabs of the data
// panel under their labels.

import { useState } from "react";
import { CharacterPanel } from "../characters/CharacterPanel";
import { useCharacterSync } from "../characters/useCharacterSync";
import { CoachingPanel } from "../coaching/CoachingPanel";
import { ProfilePanel } from "../profile/ProfilePanel";
import { SettingsPanel } from "../settings/SettingsPanel";

const tabs = [
  { id: "character", label: "Chars", panel: CharacterPanel },
  { id: "coaching", label: "Coach", panel: CoachingPanel },
  { id: "settings", label: "Settings", panel: SettingsPanel },
  { id: "profile", label: "Profile", panel: ProfilePanel },
] as const;

export function MainShell() {
  useCharacterSync();
  const [tab, setTab] = useState<(typeof tabs)[number]["id"]>("character");
  const Panel = tabs.find((entry) => entry.id === tab)!.panel;
  return (
    <main className="flex h-full w-full flex-col">
      <header className="flex items-center gap-3 border-b border-racing-border px-4 py-2">
        <img src="/norvella-logo-only.png" alt="" className="h-7 w-7" />
        <h1 className="font-racing text-sm tracking-widest text-ai-primary">KERBWISE</h1>
        <nav className="ml-auto flex gap-1" role="tablist">
          {tabs.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={entry.id === tab}
              data-tab={entry.id}
              className={`rounded-lg px-3 py-1 text-sm ${entry.id === tab ? "bg-ai-primary/20 text-ai-primary" : "text-white/60 hover:text-white"}`}
              onClick={() => setTab(entry.id)}
            >
              {entry.label}
            </button>
          ))}
        </nav>
      </header>
      <div className="mx-auto w-full max-w-xl flex-1 overflow-y-auto">
        <Panel />
      </div>
    </main>
  );
}
