// Whose data the account's stores hold. One machine may see several accounts
// in turn, and a driver must never see, nor send to the maker's server, what
// belongs to another: the conversations, and the characters with the
// selection and what the character sync keeps beside them (the entity tag of
// the last read, the flag of a removed custom character). Each of these
// stores keeps under its key the state of the account signed in last, whose
// id is kept beside it under "<key>:owner"; when another account signs in,
// that state, with the plain keys that go with it, is set aside under
// "<key>:account:<id>" and the new account's own comes back (the store's
// defaults for an account new here). What was stored before accounts were
// told apart belongs to the first account that signs in. Runs before the
// signed-in driver is shown, so no screen ever draws, and no sync sends,
// another account's data.

import type { PersistOptions } from "zustand/middleware";
import { type AuthUser, accountOf } from "../auth/signInState";
import { customHiddenKey, entityTagKey } from "../characters/characterSync";
import { log } from "../lib/logger";
import { useCharacterStore } from "./characterStore";
import { conversationsRestored, leaveOutOldestConversations, useConversationStore } from "./conversationStore";
import { type FitToQuota, readStoredText, safeStorage, writeStoredText } from "./persistence";

interface PersistedStore<T, P> {
  getState(): T;
  getInitialState(): T;
  setState(state: T): void;
  persist: { getOptions(): Partial<PersistOptions<T, P>> };
}

interface AccountStore<T, P> {
  store: PersistedStore<T, P>;
  // Plain local-storage keys whose values belong to the account with the store's state.
  keys?: readonly string[];
  fitToQuota?: FitToQuota<P>;
  // Settles once the store holds the whole of its state: what is set aside is all of it.
  whole?: Promise<void>;
}

interface SetAside<P> {
  state?: Partial<P>;
  version?: number;
  keys?: Record<string, string | null>;
}

export const ownerKeyOf = (name: string) => `${name}:owner`;
export const setAsideKeyOf = (name: string, account: string) => `${name}:account:${account}`;

// The older messages are read back from the archive before the history is
// set aside, since the archive lets go of the messages of conversations that
// leave the store.
type ConversationState = ReturnType<typeof useConversationStore.getState>;
const conversations: AccountStore<ConversationState, Pick<ConversationState, "conversations" | "currentConversation">> = {
  store: useConversationStore,
  fitToQuota: leaveOutOldestConversations,
  whole: conversationsRestored,
};

type CharacterState = ReturnType<typeof useCharacterStore.getState>;
const characters: AccountStore<CharacterState, CharacterState> = {
  store: useCharacterStore,
  keys: [entityTagKey, customHiddenKey],
};

// Makes every account store hold the data of the account that signs in.
export async function takeStoresOf(user: AuthUser): Promise<void> {
  const account = accountOf(user);
  await takeStoreFor(account, conversations);
  await takeStoreFor(account, characters);
}

async function takeStoreFor<T, P>(account: string, owned: AccountStore<T, P>): Promise<void> {
  const name = owned.store.persist.getOptions().name ?? "";
  const owner = readStoredText(ownerKeyOf(name));
  if (owner === account) return;
  if (owner !== null) {
    await owned.whole;
    switchAccounts(owner, account, owned);
  }
  if (!writeStoredText(ownerKeyOf(name), account)) log.store.error("Could not record whose data is stored", { key: ownerKeyOf(name) });
}

function switchAccounts<T, P>(owner: string, account: string, { store, keys = [], fitToQuota }: AccountStore<T, P>): void {
  const { name = "", version = 0, storage, partialize } = store.persist.getOptions();
  const stored = (state: T) => (partialize ? partialize(state) : (state as unknown as P));
  const kept = safeStorage<P>(fitToQuota);
  // The new account's own, read before anything is written, and its copy
  // removed first: the space it held is there for the one set aside.
  const own = kept.getItem(setAsideKeyOf(name, account)) as SetAside<P> | null;
  kept.removeItem(setAsideKeyOf(name, account));
  const keysAside = keys.length > 0 ? { keys: Object.fromEntries(keys.map((key) => [key, readStoredText(key)])) } : {};
  kept.setItem(setAsideKeyOf(name, owner), { state: stored(store.getState()), version, ...keysAside });
  const next: T = { ...store.getInitialState(), ...own?.state };
  // What is stored is the new account's before the owner changes: a run that
  // ends in between leaves nothing stored for the wrong account.
  storage?.removeItem(name);
  storage?.setItem(name, { state: stored(next), version });
  for (const key of keys) writeStoredText(key, own?.keys?.[key] ?? null);
  store.setState(next);
  log.store.info("Stored state set aside for the account signed in before", { key: name });
}
