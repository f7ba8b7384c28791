// @vitest-environment jsdom
// The coaching and assistant-settings tools, and how the four coaching-side
// groups enter the registry. Every test loads the page's modules afresh.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logLines } from "../support/logLines";
import { clearStorage, stored } from "../support/storage";

let lines: string[] = [];
beforeEach(() => {
  lines = logLines();
  vi.resetModules();
});
afterEach(() => {
  clearStorage();
  vi.restoreAllMocks();
});

async function load() {
  const { coachingTools } = await import("../../src/assistant/tools/coachingTools");
  const { assistantSettingsTools } = await import("../../src/assistant/tools/assistantSettingsTools");
  const { coachingEngine } = await import("../../src/coaching/coachingEngine");
  const { useSettingsStore } = await import("../../src/stores/settingsStore");
  const tool = (name: string) => [...coachingTools, ...assistantSettingsTools].find((t) => t.name === name)!;
  return { tool, coachingEngine, settings: () => useSettingsStore.getState().settings };
}

describe("registration", () => {
  it("each group registers its tools in order and says how many", async () => {
    const { toolRegistry } = await import("../../src/assistant/toolRegistry");
    (await import("../../src/assistant/tools/coachingTools")).registerCoachingTools();
    (await import("../../src/assistant/tools/assistantSettingsTools")).registerAssistantSettingsTools();
    (await import("../../src/assistant/tools/trackAnalysisTools")).registerTrackAnalysisTools();
    (await import("../../src/assistant/tools/competitorTools")).registerCompetitorTools();
    expect(toolRegistry.getAll().map((t) => [t.name, t.category, t.location])).toEqual([
      ["set_coaching_level", "utility", "local"],
      ["get_coaching_status", "utility", "local"],
      ["set_assistant_setting", "utility", "local"],
      ["get_assistant_settings", "utility", "local"],
      ...["get_track_map", "get_problem_corners", "get_current_lap_feedback", "get_mini_sector_breakdown", "compare_laps_detailed", "get_driving_style_analysis", "get_lap_history", "get_external_insights"].map(
        (name) => [name, "sim-bridge", "local"],
      ),
      ["get_competitor_pace", "historical", "local"],
      ["get_race_pace_comparison", "historical", "local"],
      ["get_competitor_consistency", "historical", "local"],
    ]);
    expect(lines.filter((line) => !line.startsWith("Registered tool: "))).toEqual([
      'DEBUG [ai] Registered coaching tools {"count":2}',
      'DEBUG [ai] Registered assistant settings tools {"count":2}',
      "INFO  [ai] Track analysis tools registered (8 tools)",
      "INFO  [ai] Competitor intelligence tools registered (3 tools)",
    ]);
    for (const { function: definition } of toolRegistry.getOpenAIToolDefinitions()) {
      expect(definition.parameters.type).toBe("object");
      for (const name of definition.parameters.required ?? []) expect(Object.keys(definition.parameters.properties)).toContain(name);
    }
  });
});

describe("coaching level", () => {
  it("sets a valid level on the engine and in the settings, telling the previous one", async () => {
    const { tool, coachingEngine, settings } = await load();
    expect(await tool("set_coaching_level").execute({ level: "LOW" })).toEqual({
      success: false,
      error: 'Invalid level "LOW". Use: off, low, medium, high, live.',
    });
    expect(await tool("set_coaching_level").execute({ level: "low" })).toEqual({
      success: true,
      data: {
        level: "low",
        description: "Coaching set to LOW (Spotter+). I'll only alert you about critical events — incidents, fuel, safety car, spins.",
        previousLevel: "medium",
      },
    });
    expect([coachingEngine.getLevel(), settings().coachingLevel]).toEqual(["low", "low"]);
    expect((stored("norvella-settings")?.state.settings as { coachingLevel: string }).coachingLevel).toBe("low");
  });

  it("tells the level and whether the engine runs", async () => {
    const { tool, coachingEngine } = await load();
    expect(await tool("get_coaching_status").execute({})).toEqual({
      success: true,
      data: { level: "medium", isActive: false, description: "Race Engineer mode — coaching every lap with trends and tactics." },
    });
    coachingEngine.start(async () => {}, "live");
    expect((await tool("get_coaching_status").execute({})).data).toEqual({
      level: "live",
      isActive: true,
      description: "Live Coach mode — maximum coaching with corner-by-corner feedback.",
    });
  });
});

describe("assistant settings", () => {
  it.each<[string, unknown, { value: unknown } | { error: string }, Record<string, unknown>]>([
    ["popupAutoHideDurationMs", "1500", { error: "Invalid popupAutoHideDurationMs. Use a number between 2000 and 30000." }, {}],
    ["popupAutoHideDurationMs", "30000", { value: 30000 }, { popup: { autoHideDuration: 30000, maxVisible: 3, position: "top-right" } }],
    ["popupAutoHideDurationMs", "8000abc", { value: 8000 }, { popup: { autoHideDuration: 8000 } }],
    ["popupAutoHideDurationMs", "abc", { error: "Invalid popupAutoHideDurationMs. Use a number between 2000 and 30000." }, {}],
    ["pushToTalkKey", " disabled ", { value: null }, { pushToTalkKey: null }],
    ["pushToTalkKey", "Space ", { value: "Space" }, { pushToTalkKey: "Space" }],
    ["pushToTalkKey", "F13", { error: "Invalid pushToTalkKey. Use Ctrl+Shift+R|Space|ControlLeft|ShiftLeft|AltLeft|none." }, {}],
    ["raceVoiceMode", "Normal", { error: "Invalid raceVoiceMode. Use short|normal|off." }, {}],
    ["raceVoiceMode", "normal", { value: "normal" }, { raceAssistant: { voiceMode: "normal", popupMode: "compact", liveCoachingEnabled: false } }],
    ["racePopupMode", "full", { value: "full" }, { raceAssistant: { popupMode: "full", voiceMode: "short" } }],
    ["speakLowPriority", "true", { value: true }, { raceAssistant: { speakLowPriority: true } }],
    ["popupSpeakUrgentMessages", "false", { value: false }, { popup: { speakUrgentMessages: false, autoHideDuration: 8000 } }],
    ["popupRuntimeMetaFooter", "yes", { error: "Invalid popupRuntimeMetaFooter. Use true|false." }, {}],
    ["autoListen", true, { value: true }, { autoListen: true }],
    ["coachingLevel", "high", { value: "high" }, { coachingLevel: "high" }],
    ["coachingLevel", "max", { error: "Invalid coachingLevel. Use off|low|medium|high|live." }, {}],
    ["character", "vector", { error: "Unsupported setting key: character" }, {}],
  ])("%s = %j", async (key, value, answer, changed) => {
    const { tool, settings, coachingEngine } = await load();
    const before = structuredClone(settings());
    const result = await tool("set_assistant_setting").execute({ key, value });
    expect(result).toEqual("error" in answer ? { success: false, ...answer } : { success: true, data: { key, ...answer } });
    expect(settings()).toMatchObject({ ...before, ...changed });
    if ("error" in answer) expect(settings()).toEqual(before);
    // The stored setting only; the chat screen hands level changes to the engine.
    expect(coachingEngine.getLevel()).toBe("medium");
  });

  it("reads the nine settings, with the fallbacks of an older record", async () => {
    const { tool } = await load();
    const { useSettingsStore } = await import("../../src/stores/settingsStore");
    useSettingsStore.getState().setSettings({ raceAssistant: { voiceMode: "normal" }, popup: { autoHideDuration: 5000 } });
    expect(await tool("get_assistant_settings").execute({})).toEqual({
      success: true,
      data: {
        coachingLevel: "medium",
        raceVoiceMode: "normal",
        racePopupMode: "compact",
        speakLowPriority: false,
        popupSpeakUrgentMessages: true,
        popupRuntimeMetaFooter: true,
        pushToTalkKey: "Ctrl+Shift+R",
        autoListen: false,
        popupAutoHideDurationMs: 5000,
      },
    });
  });
});
