// Lap writes a store could not make because it takes no writes now (its disk
// full, its folder read-only, its database busy past the timeout), kept in
// memory and made again once it does: in the order they were first made, each
// once. One queue per store, since one store may write while the other does
// not. While a store keeps writes, every new write of it waits behind them.
//
// The queue holds at most `bound` writes; at the bound the oldest is given up
// (with an error line), since the newest laps are those the driver is about to
// ask about. A refusal of another kind (a row the store rejects) is never
// kept: it would fail as often as it is made.

import { log } from "../lib/logger";

// How SQLite and the file system say that they take no writes now.
const takesNoWrites =
  /database or disk is full|readonly database|database is locked|database table is locked|disk I\/O error|unable to open database file|No space left on device|Read-only file system|Disk quota exceeded/i;

export function storeTakesNoWrites(error: unknown): boolean {
  return takesNoWrites.test(error instanceof Error ? error.message : String(error));
}

export interface LapWrite {
  // What is written, for the log: "lap row", "lap telemetry", ...
  what: string;
  lapNumber: number | null;
  make: () => Promise<unknown>;
}

export type WriteOutcome = "written" | "kept";

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class KeptWrites {
  private readonly kept: LapWrite[] = [];
  private draining: Promise<void> | null = null;

  constructor(
    readonly store: string,
    readonly bound: number,
    private readonly changed: () => void = () => {},
  ) {}

  get size(): number {
    return this.kept.length;
  }

  // The lap numbers of the writes kept, oldest first.
  lapNumbers(): number[] {
    return this.kept.flatMap((write) => (write.lapNumber === null ? [] : [write.lapNumber]));
  }

  // Makes the write after every write kept before it. A store that takes no
  // writes keeps it ("kept"); any other refusal is the caller's to handle.
  async make(write: LapWrite): Promise<WriteOutcome> {
    if (this.kept.length > 0 || this.draining !== null) await this.retry();
    if (this.kept.length > 0) {
      this.keep(write, null);
      return "kept";
    }
    try {
      await write.make();
      return "written";
    } catch (error) {
      if (!storeTakesNoWrites(error)) throw error;
      this.keep(write, error);
      return "kept";
    }
  }

  // Makes the kept writes again, oldest first, until the store refuses one
  // for want of writes; one run at a time.
  retry(): Promise<void> {
    if (this.kept.length === 0) return this.draining ?? Promise.resolve();
    this.draining ??= this.drain().finally(() => {
      this.draining = null;
    });
    return this.draining;
  }

  private keep(write: LapWrite, error: unknown): void {
    if (this.kept.length >= this.bound) {
      const given = this.kept.shift() as LapWrite;
      log.data.error("Gave up the oldest kept lap write: too many kept", { store: this.store, what: given.what, lapNumber: given.lapNumber, bound: this.bound });
    }
    this.kept.push(write);
    if (error !== null)
      log.data.warn("Keeping a lap write until the store takes writes again", {
        store: this.store,
        what: write.what,
        lapNumber: write.lapNumber,
        error: errorText(error),
      });
    this.changed();
  }

  private async drain(): Promise<void> {
    while (this.kept.length > 0) {
      const head = this.kept[0];
      try {
        await head.make();
        log.data.info("Made a kept lap write", { store: this.store, what: head.what, lapNumber: head.lapNumber });
      } catch (error) {
        if (storeTakesNoWrites(error)) return;
        log.data.error("Gave up a kept lap write", error, { store: this.store, what: head.what, lapNumber: head.lapNumber });
      }
      this.kept.shift();
      this.changed();
    }
  }
}
