// How the page's persisted stores reach local storage: the JSON text of
// {"state", "version"} under the store's key, read synchronously when the
// store is created and written after every change. Writing never throws into
// the caller that changed the store: without local storage, or when a write is
// refused, the store goes on in memory. A store may say how to make its stored
// state smaller, so that it still fits when local storage is full.

import type { PersistOptions, PersistStorage, StorageValue } from "zustand/middleware";
import { log } from "../lib/logger";

// The stored state with the `count` oldest entries left out, and a short
// description of each one left out; null when nothing more can be left out.
export type FitToQuota<S> = (state: S, count: number) => { state: S; leftOut: string[] } | null;

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null; // access itself can throw where storage is switched off
  }
}

export function safeStorage<S>(fitToQuota?: FitToQuota<S>): PersistStorage<S> {
  let unavailableLogged = false;
  let failureLogged = false;
  // How many entries the last stored form had to leave out: the next write
  // starts from there instead of trying every smaller form again.
  let leftOutCount = 0;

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

  return {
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
      const storage = storageOrLog(name);
      if (!storage) return;
      if (leftOutCount === 0 && tryWrite(storage, name, value)) {
        failureLogged = false;
        return;
      }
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
    },
    removeItem(name) {
      try {
        localStorageOrNull()?.removeItem(name);
      } catch {
        // nothing stored that could be removed
      }
    },
  };
}

interface PersistedStoreOptions<T, P> {
  name: string;
  version: number;
  partialize?: (state: T) => P;
  migrate?: (stored: unknown, version: number) => P;
  fitToQuota?: FitToQuota<P>;
}

// The persist options of one of the page's stores.
export function persisted<T, P = T>(options: PersistedStoreOptions<T, P>): PersistOptions<T, P> {
  return {
    name: options.name,
    version: options.version,
    storage: safeStorage<P>(options.fitToQuota),
    ...(options.partialize ? { partialize: options.partialize } : {}),
    ...(options.migrate ? { migrate: options.migrate as PersistOptions<T, P>["migrate"] } : {}),
  };
}
