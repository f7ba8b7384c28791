// The page logger's lines as a test reads them (without the time of day);
// nothing reaches the console while they are captured.
import { vi } from "vitest";

export function logLines(): string[] {
  const lines: string[] = [];
  for (const level of ["log", "debug", "info", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push(values.join(" ").replace(/^\d\d:\d\d:\d\d\.\d{3} /, "")));
  return lines;
}
