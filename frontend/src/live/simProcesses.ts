// The page's client of the shell's simulator process commands: the fifteen
// simulators the application knows, and those whose process runs now.

import { invoke } from "../platform/native";

// As the shell writes it (snake_case keys, unlike the page's other records).
export interface SimInfo {
  id: string;
  name: string;
  process_name: string;
  is_running: boolean;
  window_title: string | null;
}

export const listKnownSims = () => invoke<SimInfo[]>("list_known_sims");
export const detectRunningSims = () => invoke<SimInfo[]>("detect_running_sims");
