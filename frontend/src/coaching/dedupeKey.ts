// The text under which two coaching events count as the same news. Numbers
// are quantised so that a gap of 1.01 s and one of 0.99 s say the same thing.

import type { CoachingEvent } from "./coachingEvents";

const isNumber = (value: unknown): value is number => typeof value === "number" && !Number.isNaN(value);

export function quantize(value: unknown, step = 0.2): string {
  if (!isNumber(value)) return "na";
  return (Math.round(value / step) * step).toFixed(1);
}

const text = (value: unknown): string => (value === undefined || value === null ? "na" : String(value));

export function buildDedupeKey(event: CoachingEvent): string {
  const { type, context } = event;
  const extra = context.extra ?? {};
  switch (type) {
    case "lap_completed":
    case "personal_best":
      return `${type}|lap:${text(context.lap)}|time:${quantize(context.lastLapTime, 0.05)}`;
    case "consistency_change":
      return `${type}|lap:${text(context.lap)}|std:${quantize(extra.stdDev, 0.1)}`;
    case "gap_closing":
    case "gap_opening":
      return `${type}|ahead:${quantize(context.gapAhead)}|behind:${quantize(context.gapBehind)}`;
    case "fuel_critical":
      return `${type}|laps:${quantize(context.fuelLapsRemaining, 0.25)}`;
    case "incident":
      return `${type}|delta:${text(context.incidentDelta)}|total:${text(context.totalIncidents)}`;
    case "flag_change":
      return `${type}|flag:${typeof context.flag === "string" ? context.flag.toLowerCase() : "na"}`;
    case "overtake":
    case "position_lost":
      return `${type}|driver:${text(context.driverName)}|pos:${text(context.position)}`;
    case "pit_window_open":
      return `${type}|fuel:${quantize(context.fuelLapsRemaining, 0.5)}`;
    case "rain_change":
      return `${type}|temp:${quantize(extra.ambientTemp, 1)}`;
    case "halfway_point":
    case "final_laps":
    case "session_start":
      return `${type}|single`;
    case "spin":
    case "pit_entry":
    case "pit_exit":
      return `${type}|lap:${text(context.lap)}`;
    default:
      return `${type}|lap:${text(context.lap)}|track:${quantize(context.trackPct, 0.02)}`;
  }
}
