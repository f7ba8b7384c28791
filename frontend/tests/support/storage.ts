// Local storage as a test sets it up and reads it back, and a fresh load of
// the page's modules (a restart of the page).
import { vi } from "vitest";

export function seed(key: string, state: unknown, version: number): void {
  localStorage.setItem(key, JSON.stringify({ state, version }));
}

export function stored(key: string): { state: Record<string, unknown>; version: number } | null {
  const text = localStorage.getItem(key);
  return text === null ? null : JSON.parse(text);
}

// Writes refused above `limit` characters in all, as a full local storage refuses them.
export function limitStorage(limit: number): void {
  const original = Storage.prototype.setItem;
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
    let used = value.length + key.length;
    for (let i = 0; i < this.length; i++) {
      const other = this.key(i)!;
      if (other !== key) used += other.length + (this.getItem(other)?.length ?? 0);
    }
    if (used > limit) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    original.call(this, key, value);
  });
}

// The page goes away: what its stores still had to write is written, as on a reload or at exit.
export function leavePage(): void {
  if (typeof window !== "undefined") window.dispatchEvent(new Event("pagehide"));
}

// The page loads again: every module is evaluated anew against what local storage holds.
export async function restart<T>(load: () => Promise<T>): Promise<T> {
  leavePage();
  vi.resetModules();
  return load();
}

// Nothing stored, and nothing left waiting that a store would write after the next test began.
export function clearStorage(): void {
  leavePage();
  localStorage.clear();
}
