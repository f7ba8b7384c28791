// The background check of a held sign-in: at once, every ten minutes, and
// anew whenever the token changes. An expired sign-in ends; one with 30
// minutes or less left is renewed at the maker's server; a failed renewal
// keeps the sign-in until its stored expiry.

import { log } from "../lib/logger";
import { endSessionLocally, handTokenToNative } from "./session";
import { getSession, type SessionReply } from "./signInServer";
import { currentSessionToken, onSessionTokenChange, useSignInState } from "./signInState";
import { expiryFrom, readStoredRecord, storeSessionToken, writeStoredRecord } from "./storedSignIn";

export const backgroundCheckIntervalMs = 600_000;
export const refreshThresholdMs = 1_800_000;

const minutes = (ms: number) => Math.round(ms / 60_000);

export async function checkSession(): Promise<void> {
  let record: ReturnType<typeof readStoredRecord>;
  try {
    record = readStoredRecord();
  } catch {
    return;
  }
  const token = currentSessionToken();
  if (!record || !token) return;
  const timeLeft = record.expiresAt - Date.now();
  if (timeLeft <= 0) {
    log.auth.info("Token expired during background check, logging out");
    await endSessionLocally();
    return;
  }
  if (timeLeft > refreshThresholdMs) {
    log.auth.debug("Token still fresh, skipping refresh", { minutesLeft: minutes(timeLeft) });
    return;
  }
  log.auth.info("Token expiring soon, refreshing session", { minutesLeft: minutes(timeLeft) });
  try {
    const answer = await getSession(token);
    if (!answer.ok) return log.auth.warn("Session refresh failed", { status: answer.status });
    const reply = await answer.json<SessionReply | null>();
    if (!reply?.user || !reply.session) return log.auth.warn("Session refresh returned no user/session");
    const newToken = reply.session.token || token;
    const expiresAt = expiryFrom(reply.session.expiresAt);
    if (newToken !== token)
      await storeSessionToken(newToken).catch((error) => log.auth.error("Failed to store the session token", error));
    writeStoredRecord(reply.user, expiresAt);
    useSignInState.setState({ user: reply.user });
    if (newToken !== token) {
      await handTokenToNative(newToken, "Failed to sync refreshed token");
      useSignInState.setState({ token: newToken });
    }
    log.auth.info("Session refreshed successfully", { newMinutesLeft: minutes(expiresAt - Date.now()) });
  } catch (error) {
    log.auth.error("Background token refresh error", error);
  }
}

// Runs the check while a session token is held; answers the function that stops it.
export function watchSession(): () => void {
  let timer: ReturnType<typeof setInterval> | undefined;
  const restart = (token: string | null) => {
    clearInterval(timer);
    timer = undefined;
    if (!token) return;
    void checkSession();
    timer = setInterval(() => void checkSession(), backgroundCheckIntervalMs);
  };
  const stop = onSessionTokenChange(restart);
  restart(currentSessionToken());
  return () => {
    stop();
    clearInterval(timer);
  };
}
