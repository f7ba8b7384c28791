// Where the older part of a persisted store's long lists lives: the page's
// IndexedDB, which holds far more than local storage's few megabytes per
// origin. Each list is kept as numbered chunks that are written once when
// sealed and again only if an item in them changes, so a growing list costs a
// write of its newest chunk, not of everything before it. Every operation
// settles (never rejects): a failure is answered with false or null, and the
// caller keeps the items in local storage instead.

const chunkStore = "chunks";

export interface ArchivedChunk<Item> {
  list: string;
  index: number;
  items: Item[];
}

function settled<T>(request: IDBRequest<T>): Promise<T | null> {
  return new Promise((resolve) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => resolve(null);
  });
}

function committed(transaction: IDBTransaction): Promise<boolean> {
  return new Promise((resolve) => {
    transaction.oncomplete = () => resolve(true);
    transaction.onerror = () => resolve(false);
    transaction.onabort = () => resolve(false);
  });
}

export class ListArchive<Item> {
  private constructor(private readonly database: IDBDatabase) {}

  // The archive of the store whose local-storage key is `name`; null where
  // the page has no IndexedDB or it cannot be opened.
  static async open<Item>(name: string): Promise<ListArchive<Item> | null> {
    let request: IDBOpenDBRequest;
    try {
      if (typeof indexedDB === "undefined") return null;
      request = indexedDB.open(`${name}:archive`, 1);
    } catch {
      return null; // access itself can throw where storage is switched off
    }
    request.onupgradeneeded = () => request.result.createObjectStore(chunkStore, { keyPath: ["list", "index"] });
    request.onblocked = () => {};
    const database = await settled(request);
    if (!database) return null;
    // A newer page that upgrades or removes the archive goes first.
    database.onversionchange = () => database.close();
    return new ListArchive<Item>(database);
  }

  // Every chunk, in list and index order; null when they cannot be read.
  async readAll(): Promise<ArchivedChunk<Item>[] | null> {
    try {
      const request = this.database.transaction(chunkStore, "readonly").objectStore(chunkStore).getAll();
      return (await settled(request)) as ArchivedChunk<Item>[] | null;
    } catch {
      return null;
    }
  }

  // Writes chunk `index` of `list` and removes the list's chunks from `dropFrom` on.
  async write(list: string, index: number, items: readonly Item[], dropFrom = index + 1): Promise<boolean> {
    try {
      const transaction = this.database.transaction(chunkStore, "readwrite");
      const chunks = transaction.objectStore(chunkStore);
      chunks.delete(IDBKeyRange.bound([list, dropFrom], [list, Infinity]));
      chunks.put({ list, index, items: items as Item[] } satisfies ArchivedChunk<Item>);
      return await committed(transaction);
    } catch {
      return false;
    }
  }

  // Removes the list's chunks from `from` on (every chunk with 0).
  async drop(list: string, from = 0): Promise<boolean> {
    try {
      const transaction = this.database.transaction(chunkStore, "readwrite");
      transaction.objectStore(chunkStore).delete(IDBKeyRange.bound([list, from], [list, Infinity]));
      return await committed(transaction);
    } catch {
      return false;
    }
  }
}
