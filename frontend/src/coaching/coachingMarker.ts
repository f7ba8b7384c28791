// The marker that begins every coaching prompt and names its event type, so
// that the chat turn can put such turns on the live-coaching channel.

export const COACHING_EVENT_TYPES = [
  "lap_completed",
  "personal_best",
  "consistency_change",
  "gap_closing",
  "gap_opening",
  "overtake",
  "position_lost",
  "pit_window_open",
  "pit_entry",
  "pit_exit",
  "incident",
  "fuel_critical",
  "spin",
  "flag_change",
  "rain_change",
  "session_start",
  "halfway_point",
  "final_laps",
] as const;

export type CoachingEventType = (typeof COACHING_EVENT_TYPES)[number];

const markerPattern = /\[COACHING EVENT(?::type=([A-Za-z_]+))?\]/i;

export function coachingMarker(type: string): string {
  return `[COACHING EVENT:type=${type}]`;
}

// The bare marker without a type counts too.
export function hasCoachingMarker(text: string): boolean {
  return markerPattern.test(text);
}

// The first marker's type when it is a known one.
export function parseCoachingMarker(text: string): CoachingEventType | undefined {
  const type = markerPattern.exec(text)?.[1]?.toLowerCase();
  return (COACHING_EVENT_TYPES as readonly string[]).includes(type ?? "") ? (type as CoachingEventType) : undefined;
}
