// The Settings tab: microphone and speakers with a microphone test, speech
// recognition with the local speech-model files, language and answer
// length, and the push-to-talk key and wheel button. Every choice is stored
// at once; there is no save button.

import { Check, Download, Gamepad2, Keyboard, Loader2, Trash2, Volume2 } from "lucide-react";
import { type ReactNode, useCallback, useEffect, useState } from "react";
import { SelectField } from "../lib/SelectField";
import { type AppSettings, type GamepadButton, useSettingsStore } from "../stores/settingsStore";
import { type AudioDevices, listAudioDevices } from "./audioDevices";
import { MicrophoneTest } from "./MicrophoneTest";
import { PUSH_TO_TALK_PRESETS, shownKey } from "./pushToTalkKeys";
import { SettingsSection } from "./SettingsSection";
import { useGamepadCapture } from "./useGamepadCapture";
import { useKeyCapture } from "./useKeyCapture";
import { useWhisperModels } from "./useWhisperModels";

export const LANGUAGES: readonly { value: string; label: string }[] = [
  { value: "en", label: "English" },
  { value: "id", label: "Indonesian (Bahasa)" },
  { value: "ja", label: "Japanese (\u65e5\u672c\u8a9e)" },
  { value: "ko", label: "Korean (\ud55c\uad6d\uc5b4)" },
  { value: "zh", label: "Chinese (\u4e2d\u6587)" },
  { value: "es", label: "Spanish (Espa\u00f1ol)" },
  { value: "fr", label: "French (Fran\u00e7ais)" },
  { value: "de", label: "German (Deutsch)" },
  { value: "pt", label: "Portuguese (Portugu\u00eas)" },
  { value: "nl", label: "Dutch (Nederlands)" },
  { value: "it", label: "Italian (Italiano)" },
];

type Section = "voice" | "controls" | null;

const heading = "mb-1 block text-xs font-medium text-white/70";
const hint = "mt-1 text-xs text-white/40";

function Choice({ chosen, onClick, children, title }: { chosen: boolean; onClick(): void; children: ReactNode; title?: string }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      title={title}
      aria-label={title}
      className={`rounded-lg border px-3 py-1.5 text-sm ${chosen ? "border-ai-primary bg-ai-primary text-racing-darker" : "border-racing-border hover:border-white/30"}`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

// Whether the chosen model is on this computer, its download as it runs, or
// what the driver has to do before speaking with local recognition.
function LocalModelStatus({ chosen, whisper }: { chosen: string; whisper: ReturnType<typeof useWhisperModels> }) {
  const model = whisper.models.find((entry) => entry.name === chosen);
  let text: string;
  let tone = "text-yellow-300";
  if (whisper.downloading === chosen) {
    text = `Downloading the ${chosen} model: ${Math.round(whisper.progress)}%`;
    tone = "text-white/60";
  } else if (whisper.failedDownload?.name === chosen) {
    text = `The ${chosen} model could not be downloaded: ${whisper.failedDownload.message}. Try again below.`;
    tone = "text-red-300";
  } else if (model?.downloaded) {
    text = `The ${chosen} model is on this computer: your speech is recognised here, on the CPU.`;
    tone = "text-green-300";
  } else if (model) {
    text = `The ${chosen} model is not downloaded: download it below (or use a downloaded one) before you speak.`;
  } else {
    return null;
  }
  return (
    <p className={`mt-2 text-xs ${tone}`} data-box="local-model-status" role="status">
      {text}
    </p>
  );
}

interface VoiceProps {
  settings: AppSettings;
  set(changes: Partial<AppSettings>): void;
  devices: AudioDevices;
  whisper: ReturnType<typeof useWhisperModels>;
}

function VoiceSettings({ settings, set, devices, whisper }: VoiceProps) {
  const local = settings.sttProvider === "local";
  return (
    <>
      <p className="text-xs text-white/50">Voice persona/output is managed in the Characters tab.</p>
      <div>
        <label className={heading} htmlFor="settings-microphone">
          Microphone
        </label>
        <SelectField id="settings-microphone" value={settings.inputDeviceId ?? "default"} onChange={(value) => set({ inputDeviceId: value === "default" ? null : value })}>
          {!devices.microphones.some((device) => device.deviceId === "default") && <option value="default">Default</option>}
          {devices.microphones.map((device) => (
            <option key={device.deviceId} value={device.deviceId}>
              {device.label}
            </option>
          ))}
        </SelectField>
      </div>
      <MicrophoneTest deviceId={settings.inputDeviceId} />
      <div>
        <label className={heading} htmlFor="settings-speakers">
          Speakers
        </label>
        <SelectField id="settings-speakers" value={settings.outputDeviceId ?? "default"} onChange={(value) => set({ outputDeviceId: value })}>
          {!devices.speakers.some((device) => device.deviceId === "default") && <option value="default">Default</option>}
          {devices.speakers.map((device) => (
            <option key={device.deviceId} value={device.deviceId}>
              {device.label}
            </option>
          ))}
        </SelectField>
      </div>
      <div>
        <span className={heading}>Speech Recognition</span>
        <div className="flex gap-2">
          <Choice chosen={!local} onClick={() => set({ sttProvider: "cloud" })}>
            Cloud
          </Choice>
          <Choice
            chosen={local}
            onClick={() => {
              set({ sttProvider: "local" });
              void whisper.load();
            }}
          >
            Local (Whisper)
          </Choice>
        </div>
        {!local && (
          <div className="mt-2 rounded-lg border border-racing-border p-3" data-box="cloud-mode">
            <span className={heading}>Cloud Mode</span>
            <div className="flex items-start gap-2" title="Not streaming. Your speech is sent after you release push-to-talk, then transcribed in the cloud.">
              <span className="text-sm font-medium">Normal</span>
              <span className="rounded bg-ai-secondary/30 px-1.5 py-0.5 text-[10px] uppercase text-blue-200">Cloud</span>
            </div>
            <p className={hint}>Not streaming. Sends the clip after you speak, then transcribes it in the cloud.</p>
          </div>
        )}
        {local && <LocalModelStatus chosen={settings.whisperModel ?? "base"} whisper={whisper} />}
        {local && whisper.models.length > 0 && (
          <div className="mt-3" data-box="whisper-models">
            <span className={heading}>Whisper Model</span>
            <div className="flex flex-col gap-2">
              {whisper.models.map((model) => (
                <div
                  key={model.name}
                  data-model={model.name}
                  className={`flex items-center gap-2 rounded-lg border px-3 py-2 ${model.downloaded ? "border-racing-border" : "border-dashed border-racing-border"}`}
                >
                  <span className="flex-1 text-sm">
                    {model.name} <span className="text-xs text-white/40">{model.size}</span>
                    {whisper.failedDownload?.name === model.name && (
                      <span role="alert" className="block text-xs text-red-300">
                        {whisper.failedDownload.message}
                      </span>
                    )}
                  </span>
                  {model.downloaded ? (
                    <>
                      {settings.whisperModel === model.name ? (
                        <Check className="h-4 w-4 text-ai-primary" aria-label="In use" />
                      ) : (
                        <button type="button" className="rounded border border-racing-border px-2 py-0.5 text-xs hover:bg-white/5" onClick={() => set({ whisperModel: model.name })}>
                          Use
                        </button>
                      )}
                      <button type="button" aria-label={`Delete ${model.name}`} className="rounded p-1 text-white/50 hover:text-red-300" onClick={() => void whisper.remove(model.name)}>
                        <Trash2 className="h-4 w-4" aria-hidden="true" />
                      </button>
                    </>
                  ) : (
                    <button
                      type="button"
                      className="flex items-center gap-1 rounded border border-racing-border px-2 py-0.5 text-xs hover:bg-white/5 disabled:opacity-40"
                      disabled={whisper.downloading !== null}
                      onClick={() => void whisper.download(model.name)}
                    >
                      {whisper.downloading === model.name ? (
                        <>
                          <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" />
                          <span data-progress>{Math.round(whisper.progress)}%</span>
                        </>
                      ) : (
                        <>
                          <Download className="h-3 w-3" aria-hidden="true" />
                          Download
                        </>
                      )}
                    </button>
                  )}
                </div>
              ))}
            </div>
          </div>
        )}
      </div>
      <div>
        <label className={heading} htmlFor="settings-language">
          Language
        </label>
        <SelectField id="settings-language" value={settings.preferredLanguage ?? "en"} onChange={(value) => set({ preferredLanguage: value })}>
          {LANGUAGES.map((language) => (
            <option key={language.value} value={language.value}>
              {language.label}
            </option>
          ))}
        </SelectField>
        <p className={hint}>Sets STT recognition language and AI response language</p>
      </div>
      <div>
        <span className={heading}>Voice Response Length</span>
        <div className="flex gap-2">
          <Choice chosen={(settings.ttsResponseMode ?? "brief") === "brief"} onClick={() => set({ ttsResponseMode: "brief" })}>
            Brief
          </Choice>
          <Choice chosen={settings.ttsResponseMode === "full"} onClick={() => set({ ttsResponseMode: "full" })}>
            Full
          </Choice>
        </div>
        <p className={hint}>Brief: AI voice reads a short summary. Full: reads the entire response.</p>
      </div>
    </>
  );
}

function ControlSettings({ settings, set }: { settings: AppSettings; set(changes: Partial<AppSettings>): void }) {
  const storeKey = useCallback((key: string) => set({ pushToTalkKey: key }), [set]);
  const storeButton = useCallback((button: GamepadButton) => set({ pushToTalkGamepadButton: button }), [set]);
  const keys = useKeyCapture(storeKey);
  const pad = useGamepadCapture(storeButton);
  const bound = settings.pushToTalkGamepadButton;
  return (
    <>
      <div className="rounded-lg border border-racing-border p-3" data-box="keyboard">
        <div className="mb-2 flex items-center justify-between">
          <span className="text-sm font-medium">Keyboard</span>
          <span className="font-mono text-sm text-ai-primary" data-key>
            {shownKey(settings.pushToTalkKey)}
          </span>
        </div>
        <div className="flex flex-wrap gap-2">
          {PUSH_TO_TALK_PRESETS.map((preset) => (
            <Choice key={preset.value} chosen={settings.pushToTalkKey === preset.value} title={preset.value} onClick={() => set({ pushToTalkKey: preset.value })}>
              {preset.glyph}
            </Choice>
          ))}
          <button
            type="button"
            className={`rounded-lg border border-racing-border px-3 py-1.5 text-sm hover:border-white/30 ${keys.capturing ? "animate-pulse border-ai-primary" : ""}`}
            onClick={keys.capture}
          >
            {keys.capturing ? "Press any key..." : "Custom Key..."}
          </button>
        </div>
      </div>
      <div className="rounded-lg border border-racing-border p-3" data-box="gamepad">
        <div className="mb-2 flex items-center justify-between">
          <span className="flex items-center gap-1 text-sm font-medium">
            <Gamepad2 className="h-4 w-4" aria-hidden="true" />
            Wheel / Gamepad
          </span>
          <span className="font-mono text-sm text-ai-secondary" data-button>
            {bound ? `Btn ${bound.buttonIndex}` : "None"}
          </span>
        </div>
        <div className="flex gap-2">
          <button
            type="button"
            className={`rounded-lg border border-racing-border px-3 py-1.5 text-sm hover:border-white/30 ${pad.capturing ? "animate-pulse border-ai-secondary" : ""}`}
            onClick={pad.capture}
          >
            {pad.capturing ? "Press button..." : "Bind Button"}
          </button>
          {bound && (
            <button type="button" className="rounded-lg border border-racing-border px-3 py-1.5 text-sm hover:border-white/30" onClick={() => set({ pushToTalkGamepadButton: null })}>
              Clear
            </button>
          )}
        </div>
      </div>
    </>
  );
}

export function SettingsPanel() {
  const settings = useSettingsStore((state) => state.settings);
  const set = useSettingsStore((state) => state.setSettings);
  const [open, setOpen] = useState<Section>("voice");
  const toggle = (section: Exclude<Section, null>) => setOpen(open === section ? null : section);
  const [devices, setDevices] = useState<AudioDevices>({ microphones: [], speakers: [] });
  const storeModel = useCallback((name: string) => set({ whisperModel: name }), [set]);
  // The download and its progress live as long as the panel, not the section.
  const whisper = useWhisperModels(storeModel);

  useEffect(() => {
    listAudioDevices()
      .then(setDevices)
      .catch((error) => console.error("Failed to load audio devices:", error));
  }, []);

  const { load } = whisper;
  const voiceOpen = open === "voice";
  const local = settings.sttProvider === "local";
  useEffect(() => {
    if (voiceOpen && local) void load();
  }, [voiceOpen, local, load]);

  // Cloud recognition always goes through the maker's Whisper service.
  useEffect(() => {
    if (settings.sttProvider === "cloud" && settings.sttCloudProvider !== "whisper") set({ sttCloudProvider: "whisper" });
  }, [settings.sttProvider, settings.sttCloudProvider, set]);

  return (
    <section className="flex flex-col gap-3 p-4" data-panel="settings">
      <SettingsSection id="voice" title="Voice" icon={<Volume2 className="h-4 w-4" />} open={open === "voice"} toggle={() => toggle("voice")}>
        <VoiceSettings settings={settings} set={set} devices={devices} whisper={whisper} />
      </SettingsSection>
      <SettingsSection id="controls" title="Controls" icon={<Keyboard className="h-4 w-4" />} open={open === "controls"} toggle={() => toggle("controls")}>
        <ControlSettings settings={settings} set={set} />
      </SettingsSection>
    </section>
  );
}
