// The tag shown with a coaching message, by its event type, and the event
// types whose messages read as a lap recap in the Live Coaching channel.

export interface CoachingBadgeLook {
  label: string;
  // Tailwind classes: 30 % border, 10 % background and light text of the badge's colour.
  className: string;
}

const look = (label: string, className: string): CoachingBadgeLook => ({ label, className });

// "lap_completed", "pit_entry" and "pit_exit" have no badge.
export const COACHING_BADGES: Readonly<Record<string, CoachingBadgeLook>> = {
  personal_best: look("PB", "border-green-500/30 bg-green-500/10 text-green-300"),
  consistency_change: look("Consistency", "border-amber-500/30 bg-amber-500/10 text-amber-300"),
  fuel_critical: look("Fuel", "border-red-500/30 bg-red-500/10 text-red-300"),
  incident: look("Incident", "border-red-500/30 bg-red-500/10 text-red-300"),
  pit_window_open: look("Pit Window", "border-blue-500/30 bg-blue-500/10 text-blue-300"),
  rain_change: look("Weather", "border-sky-500/30 bg-sky-500/10 text-sky-300"),
  halfway_point: look("Halfway", "border-purple-500/30 bg-purple-500/10 text-purple-300"),
  final_laps: look("Final Laps", "border-orange-500/30 bg-orange-500/10 text-orange-300"),
  gap_closing: look("Gap Close", "border-emerald-500/30 bg-emerald-500/10 text-emerald-300"),
  gap_opening: look("Gap Open", "border-yellow-500/30 bg-yellow-500/10 text-yellow-300"),
  flag_change: look("Flag", "border-yellow-500/30 bg-yellow-500/10 text-yellow-300"),
  session_start: look("Session", "border-cyan-500/30 bg-cyan-500/10 text-cyan-300"),
  spin: look("Spin", "border-red-500/30 bg-red-500/10 text-red-300"),
  overtake: look("Overtake", "border-green-500/30 bg-green-500/10 text-green-300"),
  position_lost: look("Pos Lost", "border-orange-500/30 bg-orange-500/10 text-orange-300"),
};

export const LAP_RECAP_EVENTS: ReadonlySet<string> = new Set(["lap_completed", "personal_best", "consistency_change"]);

export function coachingBadgeOf(eventType: string | undefined): CoachingBadgeLook | undefined {
  return eventType !== undefined && Object.hasOwn(COACHING_BADGES, eventType) ? COACHING_BADGES[eventType] : undefined;
}
