// The laps whose writes wait in memory because a store takes no writes now,
// as the driver is told of them. Not persisted: the writes live in memory only.

import { create } from "zustand";

interface UnsavedLapsState {
  // Distinct lap numbers with a write kept, oldest first; empty while every
  // lap is saved.
  laps: number[];
}

export const useUnsavedLaps = create<UnsavedLapsState>()(() => ({ laps: [] }));

export function unsavedLapsText(laps: readonly number[]): string {
  const count = laps.length === 1 ? "1 lap waits" : `${laps.length} laps wait`;
  return `Laps are not being saved: the data folder takes no writes (full, read-only or busy). ${count} in memory and will be saved as soon as it does.`;
}
