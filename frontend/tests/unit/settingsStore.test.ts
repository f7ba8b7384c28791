// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { clearStorage, restart, seed, stored } from "../support/storage";

const load = () => import("../../src/stores/settingsStore");

afterEach(() => {
  clearStorage();
  vi.restoreAllMocks();
});

describe("settings store", () => {
  // The defaults the page reads from a fresh record, with what relies on each.
  // Keys the page only carries (theme, character, the popup's position and
  // count, the speech provider's name) are not restated.
  const reliedOn: [path: string, value: unknown][] = [
    ["voice", "nova"], // spoken answers on, in this voice
    ["ttsVoiceProvider", "openai"],
    ["elevenlabsVoiceId", null], // the speech service's own default voice
    ["outputDeviceId", null], // the system's output
    ["sttProvider", "cloud"],
    ["sttCloudProvider", "whisper"],
    ["whisperModel", "base"],
    ["inputDeviceId", null], // the system's input
    ["pushToTalkKey", "Ctrl+Shift+R"],
    ["pushToTalkGamepadButton", null],
    ["autoListen", false],
    // The native side starts with the same chat settings.
    ["llmProvider", { providerType: "cloud", endpoint: "https://api.norvella.app", model: "gpt-5-mini", temperature: 1, maxTokens: 1024 }],
    ["preferredLanguage", "en"],
    ["coachingLevel", "medium"],
    ["raceAssistant", { voiceMode: "short", speakLowPriority: false, popupMode: "compact", liveCoachingEnabled: false }],
    ["ttsResponseMode", "brief"],
    ["popup.enabledWhenSimRunning", true], // on, although a stored record without it reads as off
    ["popup.autoHideDuration", 8000],
    ["popup.speakUrgentMessages", true],
    ["popup.showRuntimeMetaFooter", true],
  ];

  it("a fresh installation reads the defaults the page relies on, and stores nothing", async () => {
    const { useSettingsStore } = await restart(load);
    const settings = useSettingsStore.getState().settings;
    const at = (path: string) => path.split(".").reduce<unknown>((value, key) => (value as Record<string, unknown>)?.[key], settings);
    for (const [path, value] of reliedOn) expect(at(path), path).toEqual(value);
    expect(stored("norvella-settings")).toBeNull(); // nothing written until a change
  });

  it("a nested record given replaces the stored one whole; readers fall back", async () => {
    const { useSettingsStore, raceAssistantOf } = await restart(load);
    useSettingsStore.getState().setSettings({ raceAssistant: { voiceMode: "normal" } });
    const settings = useSettingsStore.getState().settings;
    expect(settings.raceAssistant).toEqual({ voiceMode: "normal" });
    expect(raceAssistantOf(settings)).toEqual({
      voiceMode: "normal",
      speakLowPriority: false,
      popupMode: "compact",
      liveCoachingEnabled: false,
    });
    expect(settings.coachingLevel).toBe("medium");
  });

  it("the voice switch is the presence of the voice key", async () => {
    const { useSettingsStore, voiceOutputOn } = await restart(load);
    const { setSettings } = useSettingsStore.getState();
    setSettings({ voice: undefined });
    expect(voiceOutputOn(useSettingsStore.getState().settings)).toBe(false);
    expect(stored("norvella-settings")!.state.settings).not.toHaveProperty("voice");
    setSettings({ voice: "nova" });
    expect(voiceOutputOn(useSettingsStore.getState().settings)).toBe(true);
  });

  it("a stored record replaces the defaults whole; absent keys read as their fallbacks", async () => {
    seed("norvella-settings", { settings: { voice: "alloy", popup: { autoHideDuration: 5000 } } }, 0);
    const { useSettingsStore, preferredLanguageOf, ttsResponseModeOf, popupOf, voiceOutputOn } = await restart(load);
    const settings = useSettingsStore.getState().settings;
    expect(settings).toEqual({ voice: "alloy", popup: { autoHideDuration: 5000 } });
    expect(preferredLanguageOf(settings)).toBe("en");
    expect(ttsResponseModeOf(settings)).toBe("brief");
    expect(voiceOutputOn(settings)).toBe(true);
    expect(popupOf(settings)).toEqual({
      autoHideDuration: 5000,
      enabledWhenSimRunning: false, // off when absent, although the default is on
      speakUrgentMessages: true,
      showRuntimeMetaFooter: true,
    });
  });

  it("two changes of different keys survive a restart", async () => {
    let { useSettingsStore } = await restart(load);
    useSettingsStore.getState().setSettings({ coachingLevel: "high" });
    useSettingsStore.getState().setSettings({ preferredLanguage: "de" });
    ({ useSettingsStore } = await restart(load));
    expect(useSettingsStore.getState().settings).toMatchObject({ coachingLevel: "high", preferredLanguage: "de", voice: "nova" });
    expect(stored("norvella-settings")!.version).toBe(0);
  });
});
