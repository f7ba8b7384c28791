// The page's client of the native `sim-bridge` plugin: the running
// simulator's live data through six commands, all sent without arguments,
// and the lap-completed event. A failed command rejects with the plugin's
// text, and callers take it as no data; simBridgeFailureOf tells the three
// failures the page treats apart.

import { listen, type Unlisten, invoke, pluginCommand } from "../platform/native";
import type {
  ExtendedLiveTelemetry,
  LapCompleted,
  LiveExtras,
  LiveSession,
  LiveSimEntry,
  LiveStandings,
  LiveTelemetry,
} from "./simBridgeRecords";

export const simBridgePlugin = "sim-bridge";
export const lapCompletedEvent = "sim-bridge://lap-completed";

function read<T>(command: string): Promise<T> {
  return invoke<T>(pluginCommand(simBridgePlugin, command));
}

// Never fails while the plugin is there: without a simulator its entries read
// connected false. An entry's null error is no error.
export async function getAvailableSims(): Promise<LiveSimEntry[]> {
  const entries = await read<(Omit<LiveSimEntry, "error"> & { error?: string | null })[]>("get_available_sims");
  return entries.map(({ error, ...entry }) => (typeof error === "string" ? { ...entry, error } : entry));
}

export const getSession = () => read<LiveSession>("get_session");
export const getTelemetry = () => read<LiveTelemetry>("get_telemetry");
export const getExtendedTelemetry = () => read<ExtendedLiveTelemetry>("get_extended_telemetry");
export const getStandings = () => read<LiveStandings>("get_standings");
export const getExtras = () => read<LiveExtras>("get_extras");

// Told of every completed lap (main window only); answers the unlisten function.
export function onLapCompleted(handler: (lap: LapCompleted) => void): Unlisten {
  return listen<LapCompleted>(lapCompletedEvent, (event) => handler(event.payload));
}

// The simulator ids of the connected entries; the first is the active simulator.
export function connectedSimulators(entries: readonly LiveSimEntry[]): string[] {
  return entries.filter((entry) => entry.connected).map((entry) => entry.simulator);
}

export function activeSimulator(entries: readonly LiveSimEntry[]): string | null {
  return entries.find((entry) => entry.connected)?.simulator ?? null;
}

// Running and readable, but not connected.
export function availableSimulators(entries: readonly LiveSimEntry[]): string[] {
  return entries.filter((entry) => !entry.connected && entry.error === undefined).map((entry) => entry.simulator);
}

// How a failed command is shown:
// - "not connected": no simulator connected;
// - "not implemented": the analysis tools answer placeholder data;
// - "unavailable": the plugin itself is missing (the router answers its
//   commands as not found);
// - "other": the text alone.
export type SimBridgeFailureKind = "not connected" | "not implemented" | "unavailable" | "other";

export interface SimBridgeFailure {
  kind: SimBridgeFailureKind;
  message: string;
}

export function simBridgeFailureOf(error: unknown): SimBridgeFailure {
  const message = error instanceof Error ? error.message : String(error);
  const text = message.toLowerCase();
  if (text.includes("not connected")) return { kind: "not connected", message };
  if (text.includes("not implemented")) return { kind: "not implemented", message };
  if (text.includes("plugin") || text.includes("not found")) return { kind: "unavailable", message };
  return { kind: "other", message };
}
