// Whose chat history the conversation store holds. One machine may see
// several accounts in turn, and a driver must never see, nor send with a chat
// turn, the conversations of another. "norvella-conversations" keeps the
// history of the account signed in last, whose id is kept beside it; when
// another account signs in, that history is set aside under its account's id
// and the new account's own comes back (none for an account new here).
// History stored before accounts were told apart belongs to the first account
// that signs in. Runs before the signed-in driver is shown, so no screen ever
// draws the other account's conversations.

import { log } from "../lib/logger";
import type { AuthUser } from "../auth/signInState";
import { conversationsRestored, leaveOutOldestConversations, useConversationStore } from "./conversationStore";
import { safeStorage } from "./persistence";

export const conversationsOwnerKey = "norvella-conversations:owner";
export const setAsideKeyPrefix = "norvella-conversations:account:";

type StoredConversations = Pick<ReturnType<typeof useConversationStore.getState>, "conversations" | "currentConversation">;

// The account a user record names: its id, or its e-mail address where the
// server gave no id.
export function accountOf(user: AuthUser): string {
  if (typeof user.id === "string" || typeof user.id === "number") return String(user.id);
  return typeof user.email === "string" ? user.email : "";
}

function readOwner(): string | null {
  try {
    return localStorage.getItem(conversationsOwnerKey);
  } catch {
    return null;
  }
}

function writeOwner(account: string): void {
  try {
    localStorage.setItem(conversationsOwnerKey, account);
  } catch {
    log.store.error("Could not record whose conversations are stored", { key: conversationsOwnerKey });
  }
}

// Makes the conversation store hold the history of the account that signs in.
// The history set aside is the whole of it: the older messages are read back
// from the archive first, since the archive lets go of the messages of
// conversations that leave the store.
export async function takeConversationsOf(user: AuthUser): Promise<void> {
  const account = accountOf(user);
  const owner = readOwner();
  if (owner === account) return;
  if (owner !== null) await conversationsRestored;
  if (owner !== null) switchAccounts(owner, account);
  writeOwner(account);
}

function switchAccounts(owner: string, account: string): void {
  const { name = "", version = 0, storage } = useConversationStore.persist.getOptions();
  const kept = safeStorage<StoredConversations>(leaveOutOldestConversations);
  const { conversations, currentConversation } = useConversationStore.getState();
  // The new account's own history, read before anything is written, and its
  // copy removed first: the space it held is there for the one set aside.
  const own = kept.getItem(setAsideKeyPrefix + account) as { state?: Partial<StoredConversations> } | null;
  kept.removeItem(setAsideKeyPrefix + account);
  kept.setItem(setAsideKeyPrefix + owner, { state: { conversations, currentConversation }, version });
  const next: StoredConversations = {
    conversations: Array.isArray(own?.state?.conversations) ? own.state.conversations : [],
    currentConversation: own?.state?.currentConversation ?? null,
  };
  // The stored history is the new account's before the owner changes: a run
  // that ends in between leaves no history stored for the wrong account.
  storage?.removeItem(name);
  storage?.setItem(name, { state: next, version });
  useConversationStore.setState({ ...next, isStreaming: false, streamingContent: "", executingTools: [] });
  log.store.info("Conversations set aside for the account signed in before");
}
