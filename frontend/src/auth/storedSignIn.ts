// The stored sign-in. The user and the expiry are kept as JSON text under
// "norvella_auth" in local storage; the session token is kept apart, in the
// desktop's keyring (or, without one, in a file of the user's alone) through
// the native secret store, and never in local storage. A record of an
// earlier version that still carries its token hands it to the keyring at
// start. Nothing here logs a token.

import { log } from "../lib/logger";
import { invoke } from "../platform/native";
import type { AuthUser } from "./signInState";

export const storedSignInKey = "norvella_auth";
export const sessionTokenSecret = "session-token";
// 10,080 minutes: the lifetime of a session whose expiry the server did not give.
export const defaultSessionLifetimeMs = 10_080 * 60_000;

export interface StoredSignIn {
  user: AuthUser;
  token: string;
  expiresAt: number;
}

interface StoredRecord {
  user: AuthUser;
  expiresAt: number;
  token?: string; // only in records of earlier versions
}

// An expiry as the server gave it (a date text or milliseconds), or the
// default lifetime from now when it gave none or nothing readable.
export function expiryFrom(value: unknown, now = Date.now()): number {
  if (typeof value === "string" || typeof value === "number") {
    const time = new Date(value).getTime();
    if (Number.isFinite(time)) return time;
  }
  return now + defaultSessionLifetimeMs;
}

// The record as stored, null when there is none; throws when it cannot be read.
export function readStoredRecord(): StoredRecord | null {
  const text = localStorage.getItem(storedSignInKey);
  if (text === null) return null;
  const record = JSON.parse(text) as StoredRecord;
  if (typeof record !== "object" || record === null || typeof record.expiresAt !== "number")
    throw new Error("The stored sign-in has no expiry");
  return record;
}

export function writeStoredRecord(user: AuthUser, expiresAt: number): void {
  localStorage.setItem(storedSignInKey, JSON.stringify({ user, expiresAt }));
}

export async function storeSessionToken(token: string): Promise<void> {
  await invoke("secret_store_set", { key: sessionTokenSecret, value: token });
}

// The sign-in is kept even when the keyring refuses the token: it then holds
// for this run only.
export async function saveSignIn(signIn: StoredSignIn): Promise<void> {
  try {
    await storeSessionToken(signIn.token);
  } catch (error) {
    log.auth.error("Failed to store the session token", error);
  }
  writeStoredRecord(signIn.user, signIn.expiresAt);
}

export async function forgetStoredSignIn(): Promise<void> {
  localStorage.removeItem(storedSignInKey);
  await invoke("secret_store_delete", { key: sessionTokenSecret }).catch((error) =>
    log.auth.error("Failed to remove the stored session token", error),
  );
}

// The earlier version's token moves into the keyring; if the keyring refuses
// it, it stays where it was, so that the sign-in is not lost.
async function moveTokenIntoKeyring(record: StoredRecord & { token: string }): Promise<void> {
  try {
    await storeSessionToken(record.token);
    writeStoredRecord(record.user, record.expiresAt);
    log.auth.info("Moved the stored session token into the keyring");
  } catch (error) {
    log.auth.error("Failed to move the stored session token into the keyring", error);
  }
}

// The stored sign-in while it is valid, else null: an expired one is removed,
// an unreadable one too; a token the keyring cannot give right now leaves
// the stored sign-in for the next start.
export async function restoreStoredSignIn(now = Date.now()): Promise<StoredSignIn | null> {
  let record: StoredRecord | null;
  try {
    record = readStoredRecord();
  } catch (error) {
    log.auth.error("Failed to restore session", error);
    await forgetStoredSignIn();
    return null;
  }
  if (!record) return null;
  if (record.expiresAt <= now) {
    log.auth.info("Stored session expired, clearing");
    await forgetStoredSignIn();
    return null;
  }
  const user = record.user ?? {};
  if (typeof record.token === "string") {
    await moveTokenIntoKeyring({ ...record, token: record.token });
    log.auth.info("Restored session", { email: user.email });
    return { user, token: record.token, expiresAt: record.expiresAt };
  }
  let token: string | null;
  try {
    token = await invoke<string | null>("secret_store_get", { key: sessionTokenSecret });
  } catch (error) {
    log.auth.error("Failed to restore session", error);
    return null;
  }
  if (typeof token !== "string" || token === "") {
    log.auth.error("Failed to restore session", { reason: "no session token stored" });
    await forgetStoredSignIn();
    return null;
  }
  log.auth.info("Restored session", { email: user.email });
  return { user, token, expiresAt: record.expiresAt };
}
