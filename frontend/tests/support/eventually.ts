// Waits until a check passes (it throws until then), for as long as a busy
// machine may need: a passing test never waits that long. Vitest's own
// default of one second is about what a quiet machine takes to load the
// page's modules afresh, so checks failed under load. Fake timers are moved
// on by each interval, as vi.waitFor does.
import { vi } from "vitest";

export const eventuallyMs = 30_000;

export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: eventuallyMs });
}
