// Kept lap writes at their bound and under refusals of either kind.
import { afterEach, describe, expect, it, vi } from "vitest";
import { KeptWrites, storeTakesNoWrites } from "../../src/live/keptWrites";
import { logLines } from "../support/logLines";

afterEach(() => vi.restoreAllMocks());

// A store whose answer to every write is `refusal` while it is set.
function storeOf() {
  const written: number[] = [];
  const state = { refusal: null as string | null };
  const write = (lapNumber: number) => ({
    what: "lap row",
    lapNumber,
    make: async () => {
      if (state.refusal !== null) throw state.refusal;
      written.push(lapNumber);
    },
  });
  return { written, state, write };
}

describe("kept writes", () => {
  it.each<[string, boolean]>([
    ["Database error: database or disk is full", true],
    ["Database error: attempt to write a readonly database", true],
    ["database is locked", true],
    ["IO error: No space left on device (os error 28)", true],
    ["IO error: Read-only file system (os error 30)", true],
    ["Database error: FOREIGN KEY constraint failed", false],
    ["Invalid data: Telemetry manager not initialized", false],
  ])("%s is a store that takes no writes: %s", (text, takesNone) => {
    expect(storeTakesNoWrites(text)).toBe(takesNone);
  });

  it("gives the oldest up at its bound, says so, and makes the rest in order once the store writes", async () => {
    const lines = logLines();
    const store = storeOf();
    const kept = new KeptWrites("session database", 2);
    store.state.refusal = "database or disk is full";
    expect(await Promise.all([1, 2, 3].map((lap) => kept.make(store.write(lap))))).toEqual(["kept", "kept", "kept"]);
    expect(kept.lapNumbers()).toEqual([2, 3]);
    expect(lines).toContain('ERROR [data] Gave up the oldest kept lap write: too many kept {"store":"session database","what":"lap row","lapNumber":1,"bound":2}');
    store.state.refusal = null;
    expect(await kept.make(store.write(4))).toBe("written");
    expect(store.written).toEqual([2, 3, 4]);
    expect(kept.size).toBe(0);
  });

  it("gives up a kept write the store refuses for another reason, and goes on with the next", async () => {
    const lines = logLines();
    const store = storeOf();
    const kept = new KeptWrites("activity store", 10);
    store.state.refusal = "database is locked";
    await kept.make(store.write(1));
    await kept.make(store.write(2));
    store.state.refusal = "FOREIGN KEY constraint failed";
    await kept.retry();
    expect(lines).toContain('ERROR [data] Gave up a kept lap write | err: FOREIGN KEY constraint failed {"store":"activity store","what":"lap row","lapNumber":1}');
    expect(kept.size).toBe(0);
    expect(store.written).toEqual([]);
  });
});
