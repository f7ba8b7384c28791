// How the page's persisted stores reach local storage: the JSON text of
// {"state", "version"} under the store's key, read synchronously when the
// store is created. A store is written only when a member it stores changed
// (a change of a member that is not stored writes nothing), and at most once a
// second: a change after a quiet second is written at once, the changes of a
// busy second together at its end, and whatever is still waiting when the page
// is hidden or unloaded is written then. Writing never throws into the caller
// that changed the store: without local storage, or when a write is refused,
// the store goes on in memory. A store may say how to make its stored state
// smaller, so that it still fits when local storage is full.
//
// A store whose lists grow with use (a conversation's messages) may name them:
// the oldest items of such a list then move in sealed chunks to the page's
// IndexedDB (see listArchive.ts), the text under the key keeps the newest items
// of each list, and after a restart the archived items are put back in front of
// them. Items move only once their chunk is safely written, so the key and the
// archive together always hold every item; without IndexedDB the key holds
// everything, as before.

import type { PersistOptions, PersistStorage, StorageValue } from "zustand/middleware";
import { log } from "../lib/logger";
import { ListArchive } from "./listArchive";

// The stored state with the `count` oldest entries left out, and a short
// description of each one left out; null when nothing more can be left out.
export type FitToQuota<S> = (state: S, count: number) => { state: S; leftOut: string[] } | null;

// The lists of a stored state that grow with use, each under a key of its own.
export interface LongLists<S, Item> {
  lists(state: S): ReadonlyMap<string, readonly Item[]>;
  // The state with the named lists replaced and every other one as it was.
  withLists(state: S, lists: ReadonlyMap<string, readonly Item[]>): S;
  // What tells two items of a list apart.
  itemKey(item: Item): string;
}

// The shortest time between two writes of one store.
export const writeInterval = 1000;
// A long list keeps at least this many of its newest items under the key, and
// moves its oldest ones to the archive this many at a time.
export const recentItems = 25;
export const chunkItems = 25;

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null; // access itself can throw where storage is switched off
  }
}

// A plain text value under a key of its own, null when there is none or no
// local storage to read.
export function readStoredText(key: string): string | null {
  try {
    return localStorageOrNull()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// Writes the value (null removes it); false when local storage refused it,
// which then holds for this run only.
export function writeStoredText(key: string, value: string | null): boolean {
  const storage = localStorageOrNull();
  if (!storage) return false;
  try {
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

// Every store's writer: what still waits is written when the page goes.
const allWriters = new Set<(when: "leaving") => void>();

export function flushPersistedStores(): void {
  for (const flush of [...allWriters]) flush("leaving");
}

if (typeof addEventListener === "function") {
  addEventListener("pagehide", flushPersistedStores);
  addEventListener("beforeunload", flushPersistedStores);
}

// Whether two stored values hold the same members (by identity) at the top level.
function sameStoredValue<S>(a: StorageValue<S> | null, b: StorageValue<S>): boolean {
  if (!a || a.version !== b.version) return false;
  const before = a.state as Record<string, unknown>;
  const after = b.state as Record<string, unknown>;
  if (typeof before !== "object" || typeof after !== "object" || before === null || after === null) return Object.is(before, after);
  const keys = Object.keys(after);
  return keys.length === Object.keys(before).length && keys.every((key) => Object.hasOwn(before, key) && Object.is(before[key], after[key]));
}

// The oldest items of a store's long lists, as far as they are in the archive.
class ArchivedLists<S, Item> {
  private archive: ListArchive<Item> | null = null;
  // Per list, its chunks as they were written, holding the very items of the state.
  private readonly sealed = new Map<string, Item[][]>();
  // Per list, how often its chunks were found changed: a write begun before a change is not taken.
  private readonly generation = new Map<string, number>();
  // Per list, how many archive operations are queued or running.
  private readonly busy = new Map<string, number>();
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly name: string,
    readonly longLists: LongLists<S, Item>,
    // Called when more of the lists is archived: the key can be written smaller.
    readonly archived: () => void,
  ) {}

  // Whether items are being moved to the archive: the key will be written smaller once they are.
  get moving(): boolean {
    return this.busy.size > 0;
  }

  // Opens the archive and returns the given lists with their archived items in
  // front; null when there is no archive to use.
  async open(current: () => S): Promise<Map<string, Item[]> | null> {
    const archive = await ListArchive.open<Item>(this.name);
    const chunks = archive && (await archive.readAll());
    if (!archive || !chunks) return null;
    const byList = new Map<string, Item[][]>();
    for (const chunk of chunks.sort((a, b) => (a.list < b.list ? -1 : a.list > b.list ? 1 : a.index - b.index))) {
      const list = byList.get(chunk.list) ?? [];
      // Only an unbroken run from the first chunk on is taken.
      if (chunk.index === list.length) list.push(chunk.items);
      byList.set(chunk.list, list);
    }
    this.archive = archive;
    const restored = new Map<string, Item[]>();
    const lists = this.longLists.lists(current());
    for (const [list, items] of lists) {
      const listChunks = byList.get(list);
      if (!listChunks?.length) continue;
      // An item also under the key is newer there: its chunk gets written again.
      const underKey = new Map(items.map((item) => [this.longLists.itemKey(item), item]));
      const archivedItems = listChunks.flat();
      const archivedKeys = new Set(archivedItems.map((item) => this.longLists.itemKey(item)));
      restored.set(list, [
        ...archivedItems.map((item) => underKey.get(this.longLists.itemKey(item)) ?? item),
        ...items.filter((item) => !archivedKeys.has(this.longLists.itemKey(item))),
      ]);
      this.sealed.set(list, listChunks);
    }
    for (const list of byList.keys()) if (!lists.has(list)) this.enqueue(list, (a) => a.drop(list));
    return restored;
  }

  // The state with each long list cut to the items not yet archived; starts
  // archiving where a list has grown by a chunk beyond its recent items.
  cut(state: S): S {
    if (!this.archive) return state;
    const lists = this.longLists.lists(state);
    const cut = new Map<string, readonly Item[]>();
    for (const [list, items] of lists) {
      const chunks = this.sealed.get(list) ?? [];
      const intact = this.intactChunks(chunks, items);
      if (intact < chunks.length) {
        chunks.length = intact;
        this.generation.set(list, (this.generation.get(list) ?? 0) + 1);
        this.enqueue(list, (archive) => archive.drop(list, intact));
      }
      const archivedCount = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
      if (archivedCount > 0) cut.set(list, items.slice(archivedCount));
      if (items.length - archivedCount >= recentItems + chunkItems && !this.busy.has(list)) {
        const newChunks: Item[][] = [];
        for (let start = archivedCount; items.length - start >= recentItems + chunkItems; start += chunkItems)
          newChunks.push(items.slice(start, start + chunkItems));
        this.seal(list, chunks.length, newChunks);
      }
    }
    for (const list of this.sealed.keys())
      if (!lists.has(list)) {
        this.sealed.delete(list);
        this.enqueue(list, (archive) => archive.drop(list));
      }
    return cut.size > 0 ? this.longLists.withLists(state, cut) : state;
  }

  private intactChunks(chunks: readonly Item[][], items: readonly Item[]): number {
    let position = 0;
    for (let index = 0; index < chunks.length; index++) {
      const chunk = chunks[index];
      if (position + chunk.length > items.length) return index;
      for (let i = 0; i < chunk.length; i++) if (chunk[i] !== items[position + i]) return index;
      position += chunk.length;
    }
    return chunks.length;
  }

  // Writes the chunks from `index` on, one after the other; each counts as archived once written.
  private seal(list: string, index: number, newChunks: Item[][]): void {
    const generation = this.generation.get(list) ?? 0;
    this.enqueue(list, async (archive) => {
      for (const [offset, items] of newChunks.entries()) {
        const written = await archive.write(list, index + offset, items);
        const chunks = this.sealed.get(list) ?? [];
        if (!written || (this.generation.get(list) ?? 0) !== generation || chunks.length !== index + offset) return;
        chunks.push(items);
        this.sealed.set(list, chunks);
      }
    });
  }

  private enqueue(list: string, operation: (archive: ListArchive<Item>) => Promise<unknown>): void {
    const archive = this.archive;
    if (!archive) return;
    this.busy.set(list, (this.busy.get(list) ?? 0) + 1);
    const done = this.queue.then(() => operation(archive)).catch(() => false);
    this.queue = done.finally(() => {
      const left = (this.busy.get(list) ?? 1) - 1;
      if (left > 0) this.busy.set(list, left);
      else this.busy.delete(list);
      if (this.busy.size === 0) this.archived();
    });
  }
}

const archives = new WeakMap<object, ArchivedLists<never, never>>();

export function safeStorage<S, Item = unknown>(fitToQuota?: FitToQuota<S>, longLists?: LongLists<S, Item>, storeName?: string): PersistStorage<S> {
  let unavailableLogged = false;
  let failureLogged = false;
  // How many entries the last stored form had to leave out: the next write
  // starts from there instead of trying every smaller form again.
  let leftOutCount = 0;
  // The newest value the store asked to write, the one still waiting, and when the last write was.
  let latest: { name: string; value: StorageValue<S> } | null = null;
  let waiting = false;
  let lastWriteAt = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;

  function storageOrLog(name: string): Storage | null {
    const storage = localStorageOrNull();
    if (!storage && !unavailableLogged) {
      unavailableLogged = true;
      log.store.warn("Local storage is not available; the state is kept in memory only", { key: name });
    }
    return storage;
  }

  function tryWrite(storage: Storage, name: string, value: StorageValue<S>): boolean {
    try {
      storage.setItem(name, JSON.stringify(value));
      return true;
    } catch {
      return false;
    }
  }

  function write(name: string, whole: StorageValue<S>, when: "going on" | "leaving"): void {
    const storage = storageOrLog(name);
    if (!storage) return;
    const value = archive ? { state: archive.cut(whole.state), version: whole.version } : whole;
    if (leftOutCount === 0 && tryWrite(storage, name, value)) {
      failureLogged = false;
      return;
    }
    // Too big only until the archive takes its oldest items: the key is written again then.
    // The last write before the page goes has no later one, and says if it fails.
    if (archive?.moving && when === "going on") return;
    for (let count = Math.max(1, leftOutCount); fitToQuota; count++) {
      const smaller = fitToQuota(value.state, count);
      if (!smaller) break;
      if (tryWrite(storage, name, { state: smaller.state, version: value.version })) {
        if (count !== leftOutCount)
          log.store.warn("Local storage is full; the oldest entries are left out of the stored state", {
            key: name,
            leftOut: smaller.leftOut,
          });
        leftOutCount = count;
        failureLogged = false;
        return;
      }
    }
    if (!failureLogged) {
      failureLogged = true;
      log.store.error("Could not write the stored state; changes are kept in memory only", { key: name });
    }
  }

  function flush(when: "going on" | "leaving" = "going on"): void {
    clearTimeout(timer);
    timer = undefined;
    if (when === "leaving") lastWriteAt = -Infinity; // a page shown again writes its first change at once
    if (!waiting || !latest) return;
    waiting = false;
    if (when === "going on") lastWriteAt = performance.now();
    write(latest.name, latest.value, when);
  }

  function requestWrite(): void {
    waiting = true;
    if (timer !== undefined) return;
    // A clock that went back (a page clock set anew) leaves no write to wait for.
    const now = performance.now();
    const wait = now < lastWriteAt ? 0 : lastWriteAt + writeInterval - now;
    if (wait <= 0) flush();
    else timer = setTimeout(() => flush(), wait);
  }

  allWriters.add(flush);
  const archive =
    longLists && storeName
      ? new ArchivedLists<S, Item>(storeName, longLists, () => {
          if (latest) requestWrite();
        })
      : null;

  const storage: PersistStorage<S> = {
    getItem(name) {
      const storage = storageOrLog(name);
      if (!storage) return null;
      let text: string | null;
      try {
        text = storage.getItem(name);
      } catch {
        return null;
      }
      if (text === null) return null;
      try {
        return JSON.parse(text) as StorageValue<S>;
      } catch {
        log.store.warn("Stored state is not valid JSON; starting from the defaults", { key: name });
        return null;
      }
    },
    setItem(name, value) {
      if (latest && latest.name === name && sameStoredValue(latest.value, value)) return;
      latest = { name, value };
      requestWrite();
    },
    removeItem(name) {
      if (latest?.name === name) waiting = false;
      try {
        localStorageOrNull()?.removeItem(name);
      } catch {
        // nothing stored that could be removed
      }
    },
  };
  if (archive) archives.set(storage, archive as ArchivedLists<never, never>);
  return storage;
}

interface PersistedStoreOptions<T, P, Item> {
  name: string;
  version: number;
  partialize?: (state: T) => P;
  migrate?: (stored: unknown, version: number) => P;
  fitToQuota?: FitToQuota<P>;
  longLists?: LongLists<P, Item>;
}

// The persist options of one of the page's stores.
export function persisted<T, P = T, Item = unknown>(options: PersistedStoreOptions<T, P, Item>): PersistOptions<T, P> {
  return {
    name: options.name,
    version: options.version,
    storage: safeStorage<P, Item>(options.fitToQuota, options.longLists, options.name),
    ...(options.partialize ? { partialize: options.partialize } : {}),
    ...(options.migrate ? { migrate: options.migrate as PersistOptions<T, P>["migrate"] } : {}),
  };
}

interface PersistedStore<T, P> {
  getState(): T;
  setState(partial: Partial<T>): void;
  persist: { getOptions(): Partial<PersistOptions<T, P>> };
}

// Puts the archived items of a store's long lists back in front of those read
// from local storage. The lists' stored members must be members of the store
// itself. Resolves once done; a store without an archive stays as loaded.
export async function restoreLongLists<T, P>(store: PersistedStore<T, P>): Promise<void> {
  const options = store.persist.getOptions();
  const archive = options.storage && (archives.get(options.storage) as ArchivedLists<P, unknown> | undefined);
  if (!archive) return;
  const stored = (state: T) => (options.partialize ? options.partialize(state) : (state as unknown as P));
  const restored = await archive.open(() => stored(store.getState()));
  if (!restored) return;
  const state = stored(store.getState());
  if (restored.size > 0) {
    // Items added since the first read stay behind the restored ones.
    const lists = archive.longLists;
    const now = lists.lists(state);
    const merged = new Map<string, unknown[]>();
    for (const [list, items] of restored) {
      const known = new Set(items.map((item) => lists.itemKey(item)));
      merged.set(list, [...items, ...(now.get(list) ?? []).filter((item) => !known.has(lists.itemKey(item)))]);
    }
    store.setState(lists.withLists(state, merged) as unknown as Partial<T>);
  }
  // A key that still holds everything (as written before there was an archive) moves its oldest items now.
  archive.archived();
}
