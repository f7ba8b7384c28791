// Keys of the coaching events let through lately, each with the time it was
// last marked. Every look-up and mark first forgets the keys that fell out of
// the window, so the cache only ever holds the last window's keys.

export class DedupeCache {
  private readonly marked = new Map<string, number>();

  constructor(private windowMs: number) {}

  private prune(now: number): void {
    for (const [key, at] of this.marked) if (now - at >= this.windowMs) this.marked.delete(key);
  }

  hasRecent(key: string, now: number): boolean {
    this.prune(now);
    const at = this.marked.get(key);
    return at !== undefined && now - at < this.windowMs;
  }

  mark(key: string, now: number): void {
    this.prune(now);
    this.marked.set(key, now);
  }

  clear(): void {
    this.marked.clear();
  }

  setWindowMs(windowMs: number): void {
    this.windowMs = windowMs;
  }
}
