// The assistant settings group: the app settings the model may read and change.

import { log } from "../../lib/logger";
import { type AppSettings, popupOf, raceAssistantOf, useSettingsStore } from "../../stores/settingsStore";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { fail, succeed } from "../toolOutcome";
import { answeringFailures } from "./answeringFailures";

type Parsed = { value: unknown } | null;

interface AllowedSetting {
  // The stored value for an accepted text; null for any other text.
  parse(text: string): Parsed;
  invalid: string;
  // The settings change that stores it; nested records are written whole.
  write(settings: AppSettings, value: unknown): Partial<AppSettings>;
  read(settings: AppSettings): unknown;
}

const oneOf = (allowed: readonly string[]) => (text: string): Parsed => (allowed.includes(text) ? { value: text } : null);
const flag = (text: string): Parsed => (text === "true" ? { value: true } : text === "false" ? { value: false } : null);
const raceAssistant = (member: string) => (settings: AppSettings, value: unknown) => ({ raceAssistant: { ...settings.raceAssistant, [member]: value } });
const popup = (member: string) => (settings: AppSettings, value: unknown) => ({ popup: { ...settings.popup, [member]: value } });

const PUSH_TO_TALK_KEYS = ["Ctrl+Shift+R", "Space", "ControlLeft", "ShiftLeft", "AltLeft"];

// The nine settings the model may touch, in the order the tools list them.
const ALLOWED_SETTINGS: Record<string, AllowedSetting> = {
  coachingLevel: {
    parse: oneOf(["off", "low", "medium", "high", "live"]),
    invalid: "Invalid coachingLevel. Use off|low|medium|high|live.",
    write: (_, value) => ({ coachingLevel: value as AppSettings["coachingLevel"] }),
    read: (settings) => settings.coachingLevel ?? null,
  },
  raceVoiceMode: {
    parse: oneOf(["short", "normal", "off"]),
    invalid: "Invalid raceVoiceMode. Use short|normal|off.",
    write: raceAssistant("voiceMode"),
    read: (settings) => raceAssistantOf(settings).voiceMode,
  },
  racePopupMode: {
    parse: oneOf(["compact", "full"]),
    invalid: "Invalid racePopupMode. Use compact|full.",
    write: raceAssistant("popupMode"),
    read: (settings) => raceAssistantOf(settings).popupMode,
  },
  speakLowPriority: {
    parse: flag,
    invalid: "Invalid speakLowPriority. Use true|false.",
    write: raceAssistant("speakLowPriority"),
    read: (settings) => raceAssistantOf(settings).speakLowPriority,
  },
  popupSpeakUrgentMessages: {
    parse: flag,
    invalid: "Invalid popupSpeakUrgentMessages. Use true|false.",
    write: popup("speakUrgentMessages"),
    read: (settings) => popupOf(settings).speakUrgentMessages,
  },
  popupRuntimeMetaFooter: {
    parse: flag,
    invalid: "Invalid popupRuntimeMetaFooter. Use true|false.",
    write: popup("showRuntimeMetaFooter"),
    read: (settings) => popupOf(settings).showRuntimeMetaFooter,
  },
  pushToTalkKey: {
    parse: (text) => {
      const key = text.trim();
      if (key === "none" || key === "disabled") return { value: null };
      return PUSH_TO_TALK_KEYS.includes(key) ? { value: key } : null;
    },
    invalid: "Invalid pushToTalkKey. Use Ctrl+Shift+R|Space|ControlLeft|ShiftLeft|AltLeft|none.",
    write: (_, value) => ({ pushToTalkKey: value as string | null }),
    read: (settings) => settings.pushToTalkKey ?? null,
  },
  autoListen: {
    parse: flag,
    invalid: "Invalid autoListen. Use true|false.",
    write: (_, value) => ({ autoListen: value as boolean }),
    read: (settings) => settings.autoListen ?? false,
  },
  popupAutoHideDurationMs: {
    // Its leading digits, as a decimal number.
    parse: (text) => {
      const digits = /^\d+/.exec(text)?.[0];
      const ms = digits === undefined ? NaN : Number(digits);
      return ms >= 2000 && ms <= 30000 ? { value: ms } : null;
    },
    invalid: "Invalid popupAutoHideDurationMs. Use a number between 2000 and 30000.",
    write: popup("autoHideDuration"),
    read: (settings) => settings.popup?.autoHideDuration ?? null,
  },
};

const SETTING_KEYS = Object.keys(ALLOWED_SETTINGS);

const setAssistantSetting: AssistantTool = {
  name: "set_assistant_setting",
  description:
    "Update allowed assistant settings via voice/chat. Allowed keys only: coachingLevel, raceVoiceMode, racePopupMode, speakLowPriority, popupSpeakUrgentMessages, popupRuntimeMetaFooter, pushToTalkKey, autoListen, popupAutoHideDurationMs. Character settings are not allowed.",
  category: "utility",
  location: "local",
  parameters: {
    type: "object",
    properties: {
      key: { type: "string", description: "Setting key to update", enum: SETTING_KEYS },
      value: { type: "string", description: "New value as string. For booleans use true/false." },
    },
    required: ["key", "value"],
  },
  execute: answeringFailures(async (args) => {
    const key = String(args.key);
    const text = String(args.value);
    if (!Object.hasOwn(ALLOWED_SETTINGS, key)) return fail(`Unsupported setting key: ${key}`);
    const setting = ALLOWED_SETTINGS[key];
    const parsed = setting.parse(text);
    if (parsed === null) return fail(setting.invalid);
    const store = useSettingsStore.getState();
    store.setSettings(setting.write(store.settings, parsed.value));
    return succeed({ key, value: parsed.value });
  }),
};

const getAssistantSettings: AssistantTool = {
  name: "get_assistant_settings",
  description:
    "Get current assistant settings that are controllable via voice/chat. Includes coachingLevel and race/popup behavior, including popup runtime footer visibility. Does not include character settings.",
  category: "utility",
  location: "local",
  parameters: { type: "object", properties: {} },
  execute: async () => {
    const { settings } = useSettingsStore.getState();
    return succeed(Object.fromEntries(SETTING_KEYS.map((key) => [key, ALLOWED_SETTINGS[key].read(settings)])));
  },
};

export const assistantSettingsTools: AssistantTool[] = [setAssistantSetting, getAssistantSettings];

export function registerAssistantSettingsTools(): void {
  registerToolGroup(assistantSettingsTools, (count) => log.ai.debug("Registered assistant settings tools", { count }));
}
