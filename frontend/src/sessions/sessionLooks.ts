// How the assistant's session records look: the simulator's mark and name,
// the status tag, the character name colours, and the texts of times and
// durations the card and the session view show.

import { CheckCircle2, Flag, type LucideIcon, Pause } from "lucide-react";
import type { AssistantSessionStatus } from "../stores/sessionStore";

export const SIMULATOR_EMOJI: Readonly<Record<string, string>> = {
  iracing: "🏎️",
  acc: "🏁",
  ac: "🚗",
  rf2: "🎮",
  ams2: "⚡",
  unknown: "🎯",
};
const otherSimulatorEmoji = "🎮";

export const SIMULATOR_NAMES: Readonly<Record<string, string>> = {
  iracing: "iRacing",
  acc: "ACC",
  ac: "Assetto Corsa",
  rf2: "rFactor 2",
  ams2: "AMS 2",
  unknown: "Simulator",
};
const otherSimulatorName = "Sim";

// The session view knows only the three big simulators by their own mark.
const viewEmoji: Readonly<Record<string, string>> = { iracing: "🏎️", acc: "🏁", ac: "🚗" };

export interface SessionStatusStyle {
  label: string;
  icon: LucideIcon;
  pulsing: boolean;
  // Tailwind classes: the tag's text, the card's border, the line along its top.
  text: string;
  border: string;
  topLine: string;
}

export const SESSION_STATUS_STYLES: Readonly<Record<AssistantSessionStatus, SessionStatusStyle>> = {
  active: { label: "Live", icon: Flag, pulsing: true, text: "text-green-400", border: "border-green-500/40", topLine: "from-green-500/0 via-green-500 to-green-500/0" },
  paused: { label: "Paused", icon: Pause, pulsing: false, text: "text-amber-400", border: "border-amber-500/40", topLine: "from-amber-500/0 via-amber-500 to-amber-500/0" },
  ended: { label: "Completed", icon: CheckCircle2, pulsing: false, text: "text-gray-400", border: "border-gray-500/40", topLine: "from-gray-500/0 via-gray-500 to-gray-500/0" },
};

// The colour of a character's name in the session view, by character id.
export const CHARACTER_NAME_COLORS: Readonly<Record<string, string>> = {
  vector: "text-cyan-400",
  harbor: "text-amber-400",
  summit: "text-violet-400",
  flint: "text-orange-400",
  maple: "text-emerald-400",
  ember: "text-pink-400",
  default: "text-ai-primary",
};

function entry(table: Readonly<Record<string, string>>, key: string | undefined, fallback: string): string {
  return key !== undefined && Object.hasOwn(table, key) ? table[key] : fallback;
}

export const simulatorEmoji = (simulator: string) => entry(SIMULATOR_EMOJI, simulator, otherSimulatorEmoji);
export const simulatorName = (simulator: string) => entry(SIMULATOR_NAMES, simulator, otherSimulatorName);
export const sessionViewEmoji = (simulator: string) => entry(viewEmoji, simulator, otherSimulatorEmoji);
export const characterNameColor = (characterId: string | undefined) => entry(CHARACTER_NAME_COLORS, characterId, CHARACTER_NAME_COLORS.default);

// Whole minutes from the start to the end, or to now while not ended.
export function sessionMinutes(startedAt: number, endedAt: number | null, now: number): number {
  return Math.max(0, Math.floor(((endedAt ?? now) - startedAt) / 60_000));
}

// "59m", "1h 1m" on the card; "59 min", "1h 1m" in the view.
export function durationText(minutes: number, place: "card" | "view"): string {
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
  return place === "card" ? `${minutes}m` : `${minutes} min`;
}

// A session of today by its time of day, an older one by its date.
export function sessionStartText(startedAt: number, now: number): string {
  const start = new Date(startedAt);
  if (start.toDateString() === new Date(now).toDateString()) return start.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  return start.toLocaleDateString([], { month: "short", day: "numeric" });
}
