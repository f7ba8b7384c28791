// The Coaching tab: how much the engineer says unasked, and two switches for
// the live corner analysis and the urgent popups' footer.

import { Check } from "lucide-react";
import { useSettingsStore } from "../stores/settingsStore";
import { COACHING_LEVELS } from "./coachingLevels";

const box = "rounded-xl border border-racing-border bg-racing-card p-4";

function Switch({ label, on, toggle }: { label: string; on: boolean; toggle(): void }) {
  return (
    <button type="button" role="switch" aria-checked={on} className="flex w-full items-center justify-between gap-3 text-left" onClick={toggle}>
      <span className="text-sm">{label}</span>
      <span className={`relative h-5 w-9 shrink-0 rounded-full transition-colors ${on ? "bg-ai-primary" : "bg-racing-border"}`}>
        <span className={`absolute top-0.5 h-4 w-4 rounded-full bg-white transition-all ${on ? "left-[18px]" : "left-0.5"}`} />
      </span>
    </button>
  );
}

export function CoachingPanel() {
  const settings = useSettingsStore((state) => state.settings);
  const setSettings = useSettingsStore((state) => state.setSettings);
  const liveCoaching = settings.raceAssistant?.liveCoachingEnabled ?? false;
  const runtimeFooter = settings.popup?.showRuntimeMetaFooter ?? true;

  return (
    <section className="flex flex-col gap-4 p-4" data-panel="coaching">
      <div className={box}>
        <h3 className="mb-3 text-sm font-semibold">Coaching Level</h3>
        <div className="flex flex-col gap-2">
          {COACHING_LEVELS.map((level) => {
            const chosen = settings.coachingLevel === level.value;
            return (
              <button
                key={level.value}
                type="button"
                aria-pressed={chosen}
                data-level={level.value}
                className={`flex items-center justify-between rounded-lg border px-3 py-2 text-left ${
                  chosen ? "border-ai-primary bg-ai-primary/15" : "border-racing-border hover:border-white/30"
                }`}
                onClick={() => setSettings({ coachingLevel: level.value })}
              >
                <span>
                  <span className="block text-sm font-medium">{level.label}</span>
                  <span className="block text-xs text-white/50">{level.description}</span>
                </span>
                {chosen && <Check className="h-4 w-4 text-ai-primary" aria-hidden="true" />}
              </button>
            );
          })}
        </div>
      </div>
      <div className={box}>
        <h3 className="mb-3 text-sm font-semibold">Live Coaching Processing</h3>
        <Switch
          label="Enable live corner-by-corner calculations"
          on={liveCoaching}
          toggle={() => setSettings({ raceAssistant: { ...settings.raceAssistant, liveCoachingEnabled: !liveCoaching } })}
        />
        <p className="mt-2 text-xs text-white/50">Runs extra telemetry analysis only when enabled.</p>
      </div>
      <div className={box}>
        <h3 className="mb-3 text-sm font-semibold">Popup Runtime Footer</h3>
        <Switch
          label="Show runtime metadata on urgent popups"
          on={runtimeFooter}
          toggle={() => setSettings({ popup: { ...settings.popup, showRuntimeMetaFooter: !runtimeFooter } })}
        />
        <p className="mt-2 text-xs text-white/50">Keeps model/policy chips only on high-priority popup alerts.</p>
      </div>
    </section>
  );
}
