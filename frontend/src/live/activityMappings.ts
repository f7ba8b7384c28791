// How the collector's own activities are filed in the shared activity store:
// the category of each event type, the importance of each severity, and the
// store's simulator id for the live interface's id.

import type { EventSeverity } from "./sessionDatabaseRecords";

export type CollectorEventType =
  | "pit_entry"
  | "pit_exit"
  | "spin"
  | "incident"
  | "yellow_flag"
  | "green_flag"
  | "overtake"
  | "position_lost"
  | "personal_best"
  | "lap_completed";

const categories = new Map<string, string>([
  ["pit_entry", "pit"],
  ["pit_exit", "pit"],
  ["spin", "incident"],
  ["incident", "incident"],
  ["yellow_flag", "flag"],
  ["green_flag", "flag"],
  ["overtake", "position"],
  ["position_lost", "position"],
  ["personal_best", "lap"],
  ["lap_completed", "lap"],
]);

export function mapEventTypeToCategory(eventType: string): string {
  return categories.get(eventType) ?? "other";
}

const importances = new Map<string, number>([
  ["critical", 3],
  ["warning", 2],
  ["info", 1],
]);

export function mapSeverityToImportance(severity: EventSeverity | string): number {
  return importances.get(severity) ?? 0;
}

const simulators = new Map<string, string>([
  ["iracing", "i_racing"],
  ["i-racing", "i_racing"],
  ["lmu", "le_mans_ultimate"],
  ["le-mans-ultimate", "le_mans_ultimate"],
  ["acc", "assetto_corsa_competizione"],
  ["assetto-corsa-competizione", "assetto_corsa_competizione"],
  ["ac", "assetto_corsa"],
  ["assetto-corsa", "assetto_corsa"],
  ["rf2", "r_factor2"],
  ["rfactor2", "r_factor2"],
  ["ams2", "automobilista2"],
  ["automobilista2", "automobilista2"],
]);

// The live interface's id, in any case.
export function mapSimulatorToActivityStore(simulator: string): string {
  return simulators.get(simulator.toLowerCase()) ?? "other";
}
