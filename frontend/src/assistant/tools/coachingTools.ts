// The coaching group: the coaching level and the coaching engine's state.

import { coachingEngine } from "../../coaching/coachingEngine";
import { log } from "../../lib/logger";
import { type CoachingLevel, useSettingsStore } from "../../stores/settingsStore";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { fail, succeed } from "../toolOutcome";
import { answeringFailures } from "./answeringFailures";

const LEVELS: readonly CoachingLevel[] = ["off", "low", "medium", "high", "live"];

const LEVEL_SET_TEXTS: Record<CoachingLevel, string> = {
  off: "Proactive coaching is now OFF. I'll only respond when you ask.",
  low: "Coaching set to LOW (Spotter+). I'll only alert you about critical events — incidents, fuel, safety car, spins.",
  medium: "Coaching set to MEDIUM (Race Engineer). I'll coach you every lap with deltas, trends, gaps, and strategy.",
  high: "Coaching set to HIGH (Full Engineer). Full lap coaching enriched with sector breakdowns, competitor pace, and corner analysis.",
  live: "Coaching set to LIVE (Live Coach). Maximum coaching — corner-by-corner live feedback plus full strategic analysis.",
};

const LEVEL_STATUS_TEXTS: Record<CoachingLevel, string> = {
  off: "Not coaching proactively — only responding when asked.",
  low: "Spotter+ mode — only alerting on critical events.",
  medium: "Race Engineer mode — coaching every lap with trends and tactics.",
  high: "Full Engineer mode — lap coaching with sectors, competitor pace, and corner analysis.",
  live: "Live Coach mode — maximum coaching with corner-by-corner feedback.",
};

const isLevel = (value: unknown): value is CoachingLevel => LEVELS.includes(value as CoachingLevel);

const setCoachingLevel: AssistantTool = {
  name: "set_coaching_level",
  description: [
    "Change the proactive coaching intensity during a session. Levels:",
    '- "off": No proactive coaching. Only respond when asked.',
    '- "low": Spotter+ — only critical alerts (incidents, fuel critical, safety car, spins).',
    '- "medium": Race Engineer — lap-by-lap coaching with deltas, trends, gap changes, pit advice.',
    '- "high": Full Engineer — lap coaching enriched with sector breakdowns, competitor pace analysis, and problem corners.',
    '- "live": Live Coach — maximum coaching with corner-by-corner live feedback plus full strategic coaching.',
    'Use when driver says things like "coach me harder", "be quieter", "stop coaching", "full engineer mode", "live coach me".',
  ].join("\n"),
  category: "utility",
  location: "local",
  parameters: {
    type: "object",
    properties: { level: { type: "string", description: "The coaching level to set", enum: LEVELS } },
    required: ["level"],
  },
  execute: answeringFailures(async ({ level }) => {
    if (!isLevel(level)) return fail(`Invalid level "${String(level)}". Use: off, low, medium, high, live.`);
    const previousLevel = coachingEngine.getLevel();
    coachingEngine.setLevel(level);
    useSettingsStore.getState().setSettings({ coachingLevel: level });
    return succeed({ level, description: LEVEL_SET_TEXTS[level], previousLevel });
  }),
};

const getCoachingStatus: AssistantTool = {
  name: "get_coaching_status",
  description: [
    "Get the current coaching level and whether the coaching engine is active.",
    'Use when driver asks "what\'s my coaching level?" or "are you coaching me?"',
  ].join("\n"),
  category: "utility",
  location: "local",
  parameters: { type: "object", properties: {} },
  execute: async () => {
    const level = coachingEngine.getLevel();
    return succeed({ level, isActive: coachingEngine.isActive(), description: LEVEL_STATUS_TEXTS[level] });
  },
};

export const coachingTools: AssistantTool[] = [setCoachingLevel, getCoachingStatus];

export function registerCoachingTools(): void {
  registerToolGroup(coachingTools, (count) => log.ai.debug("Registered coaching tools", { count }));
}
