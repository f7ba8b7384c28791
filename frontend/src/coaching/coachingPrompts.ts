// The request the engine sends the assistant for each coaching event: the
// marker of its type, one space, then a short instruction built from the
// event's context. The texts are the assistant's instructions; their spacing
// (two blanks where an optional sentence is left out) is part of them.

import { formatLapTime } from "../lib/formatLapTime";
import { coachingMarker } from "./coachingMarker";
import type { CoachingEvent, CoachingEventContext } from "./coachingEvents";
import { fixedOr, isPresent, signed } from "./numberText";

const formatTime = formatLapTime;

const orMissing = (value: unknown, missing = "?"): string => (value === undefined || value === null ? missing : String(value));
const timeOr = (value: unknown, missing: string): string => (isPresent(value) ? formatTime(value) : missing);
const nonZero = (value: unknown): value is number => isPresent(value) && value !== 0;
const recentText = (context: CoachingEventContext): string => (context.recentLaps ?? []).map(formatTime).join(", ");

function lapCompleted(context: CoachingEventContext): string {
  const sentences = [`Lap ${orMissing(context.lap)} completed: ${timeOr(context.lastLapTime, "??")}`];
  if (nonZero(context.delta)) sentences.push(`Delta to best: ${signed(context.delta, 3)}s`);
  if (nonZero(context.position)) sentences.push(`Position: P${context.position}`);
  if (isPresent(context.gapAhead)) sentences.push(`Gap ahead: ${context.gapAhead.toFixed(1)}s`);
  if (isPresent(context.gapBehind)) sentences.push(`Gap behind: ${context.gapBehind.toFixed(1)}s`);
  if ((context.recentLaps ?? []).length >= 2) sentences.push(`Recent: ${recentText(context)}`);
  if (isPresent(context.fuel) && nonZero(context.fuelPerLap))
    sentences.push(`Fuel: ${context.fuel.toFixed(1)}L (~${(context.fuel / context.fuelPerLap).toFixed(0)} laps)`);
  sentences.push(
    "Give brief lap coaching. If sector data is provided below, reference the worst corners specifically. If competitor data is available, mention whether gaps are likely to change.",
  );
  return sentences.join(". ");
}

function gapChange(type: string, context: CoachingEventContext): string {
  const extra = context.extra ?? {};
  if (isPresent(context.gapBehind) && nonZero(extra.delta)) {
    const trend = extra.delta < 0 ? "closing" : "falling back";
    const range = context.gapBehind < 1.5 ? "They're within DRS/overtake range!" : "";
    return `Car behind is ${trend}: now ${context.gapBehind.toFixed(1)}s (was ${fixedOr(extra.previousGap, 1)}s). ${range} Brief advice.`;
  }
  const direction = type === "gap_closing" ? "closing" : "opening";
  return `Gap to car ahead is ${direction}: now ${fixedOr(context.gapAhead, 1)}s (was ${fixedOr(extra.previousGap, 1)}s). Brief tactical advice.`;
}

function incident(context: CoachingEventContext): string {
  const limit = context.incidentLimit;
  const limitText = isPresent(limit) && limit > 0 ? String(limit) : "∞";
  let warning = "";
  if (isPresent(limit) && limit > 0) {
    const left = limit - (isPresent(context.totalIncidents) ? context.totalIncidents : 0);
    if (left <= 4) warning = ` ⚠️ CLOSE TO LIMIT: ${left}x remaining before disqualification!`;
  }
  return `Incident: +${orMissing(context.incidentDelta)}x (total: ${orMissing(context.totalIncidents)}/${limitText}).${warning} Brief calming advice to avoid further incidents.`;
}

const promptTexts: Record<string, (context: CoachingEventContext, event: CoachingEvent) => string> = {
  lap_completed: lapCompleted,
  personal_best: (c) =>
    `PERSONAL BEST! Lap ${orMissing(c.lap)}: ${timeOr(c.lastLapTime, "??")}! Brief congratulatory message and what to focus on to go even faster.`,
  consistency_change: (c) =>
    `Lap time consistency warning: ±${fixedOr(c.extra?.stdDev ?? 0, 1)}s variation over last ${(c.recentLaps ?? []).length} laps (avg ${formatTime(
      isPresent(c.extra?.average) ? c.extra.average : 0,
    )}). Recent: ${recentText(c)}. Brief tip to improve consistency.`,
  gap_closing: (c) => gapChange("gap_closing", c),
  gap_opening: (c) => gapChange("gap_opening", c),
  overtake: (c) =>
    `I just overtook ${c.driverName ?? "a driver"}, now in P${orMissing(c.position)}. Give a brief 1-sentence acknowledgment and tip to maintain position.`,
  position_lost: (c) =>
    `I just lost a position to ${c.driverName ?? "a driver"}, now P${orMissing(c.position)}. Brief 1-sentence encouragement and recovery tip.`,
  incident,
  spin: (c) =>
    `I just spun at ${nonZero(c.trackPct) ? `${(c.trackPct * 100).toFixed(0)}%` : "unknown position"} on the track. Brief recovery advice — should I rejoin immediately or wait for traffic?`,
  fuel_critical: (c) =>
    `FUEL CRITICAL: ~${fixedOr(c.fuelLapsRemaining, 1)} laps of fuel remaining. Fuel per lap: ${fixedOr(c.fuelPerLap, 2, "unknown")}L. Advise: pit or save fuel?`,
  flag_change: (c) => `Flag change: ${orMissing(c.flag)}. Brief advice on what to do.`,
  pit_entry: (c) => `Entering pits on lap ${orMissing(c.lap)}. What should I focus on during the pit stop?`,
  pit_exit: () => "Leaving pits. Tires are cold. Brief reminder for the out-lap.",
  session_start: (c) =>
    `New ${c.sessionType ?? "session"} starting at ${c.track ?? "unknown track"}. ${nonZero(c.position) ? `Starting P${c.position}.` : ""} Brief opening greeting and key focus point for this session.`,
  halfway_point: (c) =>
    `Halfway through the race — ${orMissing(c.lapsRemaining)} laps remaining. P${orMissing(c.position)}. Brief mid-race strategy update.`,
  final_laps: (c) =>
    `Final ${orMissing(c.lapsRemaining)} laps! P${orMissing(c.position)}. Gap ahead: ${fixedOr(c.gapAhead, 1)}s, gap behind: ${fixedOr(c.gapBehind, 1)}s. Brief final push or defend advice.`,
};

// "pit_window_open", "rain_change" and any type outside the table.
const describedPrompt = (_: CoachingEventContext, event: CoachingEvent) => `${event.description}. Brief advice.`;

export function buildPrompt(event: CoachingEvent): string {
  const text = (Object.hasOwn(promptTexts, event.type) ? promptTexts[event.type] : describedPrompt)(event.context, event);
  return `${coachingMarker(event.type)} ${text}`;
}
