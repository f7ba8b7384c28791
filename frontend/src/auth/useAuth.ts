// The sign-in hook of the main window. Its state is shared (signInState.ts)
// and its start-up work runs once per window, however many components use
// it: restoring the stored sign-in, the deep links the application was
// started with, the listeners for later ones, the poll while a browser
// sign-in is awaited, and the background check of a held sign-in.

import { useEffect } from "react";
import { serverBaseUrl, siteBaseUrl } from "../config/baseUrls";
import { log } from "../lib/logger";
import { invoke } from "../platform/native";
import { openUrl } from "../platform/shell";
import { watchSession } from "./backgroundCheck";
import {
  clearDeepLinkDone,
  deepLinkIdle,
  drainPendingDeepLink,
  getCurrentDeepLinks,
  handleIncomingLink,
  listenForDeepLinks,
  signInCallbackUrl,
} from "./deepLinks";
import { beginSession, handTokenToNative, loadAccountStores, takeStoresOf } from "./session";
import { getSession, type SessionReply, signOutAtServer } from "./signInServer";
import { authCallbacks, type AuthCallbacks, useSignInState } from "./signInState";
import { expiryFrom, forgetStoredSignIn, restoreStoredSignIn } from "./storedSignIn";

export type { AuthCallbacks, AuthUser } from "./signInState";
export { currentSessionToken, onSessionTokenChange, type SessionTokenListener } from "./signInState";

export const waitingPollIntervalMs = 1_000;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function restore(): Promise<boolean> {
  const restored = await restoreStoredSignIn();
  if (restored) {
    await handTokenToNative(restored.token, "Failed to sync restored token");
    await takeStoresOf(restored.user);
    useSignInState.setState({ user: restored.user, token: restored.token });
  }
  useSignInState.setState({ isInitialized: true, isLoading: false });
  return restored !== null;
}

async function processStartupLinks(): Promise<void> {
  try {
    const urls = (await getCurrentDeepLinks()) ?? [];
    log.auth.info("Current deep link URLs on startup", { count: urls.length });
    for (const url of urls) await handleIncomingLink(url);
  } catch (error) {
    log.auth.debug("No startup deep links or getCurrent not supported", { detail: messageOf(error) });
  }
  await handleIncomingLink(await drainPendingDeepLink());
}

async function pollPendingLink(): Promise<void> {
  if (!deepLinkIdle()) return;
  await handleIncomingLink(await drainPendingDeepLink());
}

// At once and every second while a browser sign-in is awaited.
function watchWaiting(): void {
  let timer: ReturnType<typeof setInterval> | undefined;
  useSignInState.subscribe((state, previous) => {
    if (state.authWindow === previous.authWindow) return;
    clearInterval(timer);
    timer = undefined;
    if (!state.authWindow) return;
    void pollPendingLink();
    timer = setInterval(() => void pollPendingLink(), waitingPollIntervalMs);
  });
}

let started = false;

// The window's start-up work; later calls do nothing.
export function startAuth(): void {
  if (started) return;
  started = true;
  void loadAccountStores();
  watchWaiting();
  watchSession();
  const ready = (async () => {
    const signedIn = await restore();
    if (signedIn) log.auth.info("Skipping startup deep links \u2014 valid session exists");
    else await processStartupLinks();
  })();
  // Links that arrive while the stored sign-in is still being read wait for
  // it, so that the rule for a signed-in driver applies to them too.
  listenForDeepLinks((url) => void ready.then(() => handleIncomingLink(url)));
}

export async function loginWithDuskmere(): Promise<void> {
  clearDeepLinkDone();
  useSignInState.setState({ error: null, isLoading: true, authWindow: true });
  const url = `${siteBaseUrl}/launch/desktop?returnTo=${encodeURIComponent(signInCallbackUrl)}`;
  try {
    await openUrl(url);
    log.auth.info("Opened Norvella auth window in browser", { url, serverBaseUrl });
  } catch (error) {
    const message = messageOf(error);
    useSignInState.setState({ error: message, isLoading: false, authWindow: false });
    authCallbacks.current.onLoginError?.(message);
  }
}

// A deep link that arrives later is still handled.
export function cancelAuth(): void {
  useSignInState.setState({ authWindow: false, isLoading: false, error: null });
}

export async function loginWithManualToken(given: string): Promise<boolean> {
  const token = given.trim();
  if (!token) {
    useSignInState.setState({ error: "Token is required" });
    return false;
  }
  useSignInState.setState({ isLoading: true, error: null });
  log.auth.debug("Validating manual token");
  try {
    const answer = await getSession(token);
    if (!answer.ok) throw new Error("Invalid or expired token");
    const reply = await answer.json<SessionReply | null>();
    if (!reply?.user) throw new Error("Could not retrieve user from token");
    log.auth.info("Manual token validated", { email: reply.user.email });
    await beginSession(reply.user, token, expiryFrom(reply.session?.expiresAt));
    return true;
  } catch (error) {
    const message = messageOf(error);
    log.auth.error("Manual token validation failed", { message });
    useSignInState.setState({ error: message, isLoading: false });
    authCallbacks.current.onLoginError?.(message);
    return false;
  }
}

export async function logout(): Promise<void> {
  const token = useSignInState.getState().token;
  useSignInState.setState({ isLoading: true });
  try {
    await forgetStoredSignIn();
    await invoke("clear_auth_token").catch((error) => log.auth.error("Failed to clear auth token", error));
    if (token) await signOutAtServer(token).catch(() => {});
    useSignInState.setState({ user: null, token: null, isLoading: false });
    authCallbacks.current.onLogout?.();
  } catch (error) {
    log.auth.error("Logout error", error);
    useSignInState.setState({ isLoading: false });
  }
}

export function useAuth(callbacks?: AuthCallbacks) {
  if (callbacks) authCallbacks.current = callbacks;
  useEffect(() => startAuth(), []);
  const state = useSignInState();
  return {
    user: state.user,
    session: state.token ? { token: state.token } : null,
    isAuthenticated: state.user !== null,
    isLoading: state.isLoading || !state.isInitialized,
    isInitialized: state.isInitialized,
    error: state.error,
    authWindow: state.authWindow,
    loginWithDuskmere,
    loginWithManualToken,
    cancelAuth,
    logout,
  };
}
