// One instance of the character sync with the maker's server: reading the
// server's characters into the store (with the entity tag of the last read)
// and writing the driver's choice and custom character back, one request at
// a time. A save asked for while the instance is busy is kept (one, the
// latest) and sent when the busy operation ends, so that no selection is
// lost to a sync that happened to run; nor does that sync put the server's
// older selection over it. An answer that comes after its account signed
// out is dropped: the store may hold another account's characters by then.

import { serverBaseUrl } from "../config/baseUrls";
import { log } from "../lib/logger";
import { fetch } from "../platform/httpPlugin";
import { accountOf, useSignInState } from "../auth/signInState";
import { useCharacterStore } from "../stores/characterStore";
import { readStoredText, writeStoredText } from "../stores/persistence";
import { type Character, customCharacterId, defaultCharacterId } from "../stores/characters";
import {
  charactersPath,
  cloudChanges,
  cloudCustomChanges,
  type CloudCharacterList,
  customFromCloud,
  customProfilePayload,
  customSnapshot,
} from "./cloudCharacters";

export const entityTagKey = "norvella:characters:etag";
export const customHiddenKey = "norvella:custom-character-hidden";
export const autoSaveDelayMs = 500;

export interface SaveOptions {
  syncCustomProfile?: boolean;
}

export function setCustomHidden(hidden: boolean): void {
  writeStoredText(customHiddenKey, hidden ? "1" : null);
}

export function charactersRequestHeaders(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}`, "Content-Type": "application/json" };
}

function signedInToken(): string | null {
  const { user, token } = useSignInState.getState();
  return user && token ? token : null;
}

function signedInAccount(): string | null {
  const { user, token } = useSignInState.getState();
  return user && token ? accountOf(user) : null;
}

// True when either asks for it; left to the default when either does.
function mergedCustomProfile(a: SaveOptions, b: SaveOptions): boolean | undefined {
  if (a.syncCustomProfile === true || b.syncCustomProfile === true) return true;
  if (a.syncCustomProfile === undefined || b.syncCustomProfile === undefined) return undefined;
  return false;
}

const customOf = (characters: Character[]) => characters.find((character) => character.id === customCharacterId);

export class CharacterSync {
  private busy = false;
  private entityTag: string | null = readStoredText(entityTagKey);
  private pendingSave: { options: SaveOptions; waiters: Array<() => void> } | null = null;
  private lastActiveId: string | undefined;
  private snapshot: string | null = null;

  private setEntityTag(tag: string): void {
    this.entityTag = tag;
    writeStoredText(entityTagKey, tag);
  }

  private async post(token: string, body: object): Promise<void> {
    const answer = await fetch(`${serverBaseUrl}${charactersPath}`, {
      method: "POST",
      headers: charactersRequestHeaders(token),
      body: JSON.stringify(body),
    });
    if (!answer.ok) throw new Error(`Failed to save character: ${answer.status}`);
  }

  private endBusy(): void {
    this.busy = false;
    const pending = this.pendingSave;
    this.pendingSave = null;
    if (pending) void this.saveToCloud(pending.options).then(() => pending.waiters.forEach((settle) => settle()));
  }

  // One save is kept for when the instance is free again: it reads the store
  // then, and sends the custom character if any of the saves it stands for would have.
  private queueSave(options: SaveOptions): Promise<void> {
    if (!this.pendingSave) this.pendingSave = { options, waiters: [] };
    else this.pendingSave.options = { syncCustomProfile: mergedCustomProfile(this.pendingSave.options, options) };
    const pending = this.pendingSave;
    return new Promise((settle) => pending.waiters.push(settle));
  }

  async syncFromCloud(): Promise<void> {
    const token = signedInToken();
    if (!token) return log.store.debug("Not authenticated, skipping sync");
    if (this.busy) return;
    this.busy = true;
    try {
      const account = signedInAccount();
      const activeAtStart = useCharacterStore.getState().activeCharacterId;
      const headers = charactersRequestHeaders(token);
      if (this.entityTag) headers["If-None-Match"] = this.entityTag;
      const answer = await fetch(`${serverBaseUrl}${charactersPath}`, { method: "GET", headers });
      if (signedInAccount() !== account) return log.store.info("Characters read for an account no longer signed in, dropped");
      if (answer.headers.etag) this.setEntityTag(answer.headers.etag);
      if (answer.status === 304) return log.store.debug("Character sync up-to-date (304)");
      if (!answer.ok) throw new Error(`Failed to fetch characters: ${answer.status}`);
      const data = await answer.json<CloudCharacterList>();
      if (signedInAccount() !== account) return log.store.info("Characters read for an account no longer signed in, dropped");
      if (data.version !== undefined && data.version !== null) this.setEntityTag(`W/"${data.version}"`);
      this.apply(data, activeAtStart);
      log.store.info("Synced from cloud", { selected: data.selectedId });
    } catch (error) {
      log.store.error("Sync failed", error);
      const { characters, activeCharacterId } = useCharacterStore.getState();
      if (!characters.some((character) => character.id === activeCharacterId && character.isAvailable))
        useCharacterStore.setState({ activeCharacterId: defaultCharacterId });
    } finally {
      this.endBusy();
    }
  }

  // A selection the driver made while the read ran is newer than the
  // server's answer and stays (its save is on its way).
  private apply(data: CloudCharacterList, activeAtStart: string): void {
    const store = useCharacterStore.getState();
    if (data.selectedId && data.selectedId !== store.activeCharacterId && store.activeCharacterId === activeAtStart)
      store.setActiveCharacter(data.selectedId);
    if (!Array.isArray(data.characters)) throw new Error("The answer holds no character list");
    for (const cloud of data.characters) {
      if (cloud.isCustom === true) continue;
      const local = useCharacterStore.getState().characters.find((character) => character.id === cloud.id);
      if (local) store.syncCharacterFromCloud(cloud.id, cloudChanges(cloud, local));
    }
    const cloudCustom = data.characters.find((cloud) => cloud.isCustom === true);
    if (!cloudCustom) return;
    const local = customOf(useCharacterStore.getState().characters);
    if (!local && readStoredText(customHiddenKey) === "1") {
      this.snapshot = null;
      return log.store.info("Cloud custom character ignored due to local hide preference");
    }
    // The snapshot is set first: the change comes from the server and is not sent back.
    if (local) {
      const changes = cloudCustomChanges(cloudCustom, local);
      this.snapshot = customSnapshot({ ...local, ...changes });
      store.updateCharacter(customCharacterId, changes);
    } else {
      const added = customFromCloud(cloudCustom);
      this.snapshot = customSnapshot(added);
      store.addCustomCharacter(added);
    }
    setCustomHidden(false);
  }

  async saveToCloud(options: SaveOptions = {}): Promise<void> {
    const token = signedInToken();
    if (!token) return log.store.debug("Not authenticated, skipping save");
    if (this.busy) return this.queueSave(options);
    this.busy = true;
    try {
      const { activeCharacterId, characters } = useCharacterStore.getState();
      const custom = customOf(characters);
      const syncCustomProfile = options.syncCustomProfile ?? custom !== undefined;
      const selection =
        activeCharacterId === customCharacterId && custom ? customProfilePayload(custom) : { characterId: activeCharacterId };
      await this.post(token, selection);
      if (syncCustomProfile && custom && activeCharacterId !== customCharacterId) {
        await this.post(token, customProfilePayload(custom));
        await this.post(token, selection);
      }
      log.store.info("Saved to cloud", { characterId: activeCharacterId, customSynced: syncCustomProfile && !!custom });
    } catch (error) {
      log.store.error("Save failed", error);
    } finally {
      this.endBusy();
    }
  }

  // Saves the selection and the custom character 500 ms after they last
  // changed. The first values seen are only remembered. Answers the function
  // that stops watching and cancels a save not yet started.
  watchStore(): () => void {
    let selectionTimer: ReturnType<typeof setTimeout> | undefined;
    let customTimer: ReturnType<typeof setTimeout> | undefined;
    const observe = (state: { activeCharacterId: string; characters: Character[] }) => {
      if (this.lastActiveId === undefined) {
        this.lastActiveId = state.activeCharacterId;
      } else if (state.activeCharacterId !== this.lastActiveId) {
        this.lastActiveId = state.activeCharacterId;
        clearTimeout(selectionTimer);
        selectionTimer = setTimeout(() => void this.saveToCloud(), autoSaveDelayMs);
      }
      const custom = customOf(state.characters);
      if (!custom) {
        this.snapshot = null;
        return;
      }
      const snapshot = customSnapshot(custom);
      if (this.snapshot === null) {
        this.snapshot = snapshot;
      } else if (snapshot !== this.snapshot) {
        this.snapshot = snapshot;
        clearTimeout(customTimer);
        customTimer = setTimeout(() => void this.saveToCloud({ syncCustomProfile: true }), autoSaveDelayMs);
      }
    };
    observe(useCharacterStore.getState());
    const stop = useCharacterStore.subscribe(observe);
    return () => {
      stop();
      clearTimeout(selectionTimer);
      clearTimeout(customTimer);
    };
  }
}
