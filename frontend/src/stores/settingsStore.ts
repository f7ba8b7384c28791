// The user's run-time settings as one record. A stored record replaces the
// defaults whole (keys it lacks are not filled in), so readers go through the
// fallbacks below for the keys an older record may not have.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { serverBaseUrl } from "../config/baseUrls";
import { persisted } from "./persistence";

export type CoachingLevel = "off" | "low" | "medium" | "high" | "live";

export interface LlmProviderSettings {
  providerType: "cloud" | "ollama" | "custom";
  endpoint: string;
  model: string;
  temperature: number;
  maxTokens: number;
}

export interface RaceAssistantSettings {
  voiceMode?: "short" | "normal" | "off";
  speakLowPriority?: boolean;
  popupMode?: "compact" | "full";
  liveCoachingEnabled?: boolean;
}

export interface PopupSettings {
  enabledWhenSimRunning?: boolean;
  autoHideDuration?: number;
  speakUrgentMessages?: boolean;
  showRuntimeMetaFooter?: boolean;
  position?: string;
  maxVisible?: number;
  enabledSims?: string[];
}

export interface GamepadButton {
  gamepadIndex: number;
  buttonIndex: number;
}

export interface AppSettings {
  // Present means spoken answers are on; also the fallback voice id.
  voice?: string;
  ttsProvider?: string;
  ttsVoiceProvider?: "openai" | "elevenlabs";
  elevenlabsVoiceId?: string | null;
  outputDeviceId?: string | null;
  sttProvider?: "cloud" | "local";
  sttCloudProvider?: string;
  whisperModel?: string;
  inputDeviceId?: string | null;
  pushToTalkKey?: string | null;
  pushToTalkGamepadButton?: GamepadButton | null;
  autoListen?: boolean;
  llmProvider?: LlmProviderSettings;
  preferredLanguage?: string;
  coachingLevel?: CoachingLevel;
  raceAssistant?: RaceAssistantSettings;
  ttsResponseMode?: "brief" | "full";
  popup?: PopupSettings;
  theme?: string;
  character?: Record<string, unknown>;
}

export function defaultSettings(): AppSettings {
  return {
    voice: "nova",
    ttsProvider: "cloud",
    ttsVoiceProvider: "openai",
    elevenlabsVoiceId: null,
    outputDeviceId: null,
    sttProvider: "cloud",
    sttCloudProvider: "whisper",
    whisperModel: "base",
    inputDeviceId: null,
    pushToTalkKey: "Ctrl+Shift+R",
    pushToTalkGamepadButton: null,
    autoListen: false,
    llmProvider: { providerType: "cloud", endpoint: serverBaseUrl, model: "gpt-5-mini", temperature: 1, maxTokens: 1024 },
    preferredLanguage: "en",
    coachingLevel: "medium",
    raceAssistant: { voiceMode: "short", speakLowPriority: false, popupMode: "compact", liveCoachingEnabled: false },
    ttsResponseMode: "brief",
    popup: {
      enabledWhenSimRunning: true,
      autoHideDuration: 8000,
      speakUrgentMessages: true,
      showRuntimeMetaFooter: true,
      position: "top-right",
      maxVisible: 3,
      enabledSims: [],
    },
    theme: "dark",
    character: {
      id: "default",
      name: "Race Engineer",
      description: "Professional and knowledgeable racing engineer",
      systemPromptAddition: "",
      voiceId: null,
      voiceProvider: "openai",
      isCustom: false,
    },
  };
}

interface SettingsState {
  settings: AppSettings;
  // Every key given replaces the stored one whole; nested records are not merged.
  setSettings(changes: Partial<AppSettings>): void;
}

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => ({
      settings: defaultSettings(),
      setSettings: (changes) => set((state) => ({ settings: { ...state.settings, ...changes } })),
    }),
    persisted<SettingsState, { settings: AppSettings }>({
      name: "norvella-settings",
      version: 0,
      partialize: (state) => ({ settings: state.settings }),
    }),
  ),
);

// The values readers use when a stored record lacks a key.
export function voiceOutputOn(settings: AppSettings): boolean {
  return settings.voice !== undefined;
}

export function preferredLanguageOf(settings: AppSettings): string {
  return settings.preferredLanguage ?? "en";
}

export function ttsResponseModeOf(settings: AppSettings): "brief" | "full" {
  return settings.ttsResponseMode ?? "brief";
}

export function raceAssistantOf(settings: AppSettings): Required<RaceAssistantSettings> {
  const stored = settings.raceAssistant ?? {};
  return {
    voiceMode: stored.voiceMode ?? "short",
    speakLowPriority: stored.speakLowPriority ?? false,
    popupMode: stored.popupMode ?? "compact",
    liveCoachingEnabled: stored.liveCoachingEnabled ?? false,
  };
}

// A popup record without `enabledWhenSimRunning` reads as off, although the default record has it on.
export function popupOf(settings: AppSettings): Required<Pick<PopupSettings, "enabledWhenSimRunning" | "speakUrgentMessages" | "showRuntimeMetaFooter">> &
  PopupSettings {
  const stored = settings.popup ?? {};
  return {
    ...stored,
    enabledWhenSimRunning: stored.enabledWhenSimRunning ?? false,
    speakUrgentMessages: stored.speakUrgentMessages ?? true,
    showRuntimeMetaFooter: stored.showRuntimeMetaFooter ?? true,
  };
}
