// Sign-in by deep link. Links reach the page three ways (the links the
// application was started with, the deep-link event of a running one, and
// the native "deep-link-received" event with its pending slot); one routine
// handles them all, and its guards keep one link from being handled twice
// or two links at once. While the driver is signed in and no browser sign-in
// is waiting, sign-in links are ignored and taken out of the pending slot:
// any local program can open one, and none may switch the running
// application to another account, now or at the next sign-in.

import { deepLinkScheme } from "../config/baseUrls";
import { log } from "../lib/logger";
import { getCurrent, onOpenUrl } from "../platform/deepLink";
import { invoke, listen, type Unlisten } from "../platform/native";
import { beginSession } from "./session";
import { exchangeCrossDomainToken, type SignInReply, verifyMagicLink } from "./signInServer";
import { authCallbacks, useSignInState } from "./signInState";
import { expiryFrom } from "./storedSignIn";

export const deepLinkPrefix = `${deepLinkScheme}://`;
export const signInCallbackUrl = `${deepLinkPrefix}auth/callback`;
export const deepLinkReceivedEvent = "deep-link-received";

const guards = { lastUrl: null as string | null, busy: false, done: false };

// A new browser sign-in accepts a deep link again.
export function clearDeepLinkDone(): void {
  guards.done = false;
}

export function deepLinkIdle(): boolean {
  return !guards.busy && !guards.done;
}

// The link as it may be logged: the values of its one-time tokens left out.
export function withoutTokens(url: string): string {
  return url.replace(/([?&](?:cdToken|token)=)[^&#]*/g, "$1");
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function signInWith(reply: SignInReply | null, missing: string, success: string): Promise<void> {
  if (!reply?.user || !reply.sessionToken) throw new Error(missing);
  log.auth.info(success, { email: reply.user.email });
  guards.done = true;
  await beginSession(reply.user, reply.sessionToken, expiryFrom(reply.expiresAt));
}

export async function processDeepLink(url: string): Promise<void> {
  log.auth.debug("Processing deep link", { url: withoutTokens(url) });
  const state = useSignInState.getState();
  if (state.user && !state.authWindow) {
    log.auth.info("Sign-in link ignored: already signed in", { url: withoutTokens(url) });
    // The second start that handed it over left it in the pending slot too,
    // where a later sign-in would find it.
    await drainPendingDeepLink();
    return;
  }
  if (url === guards.lastUrl) return log.auth.debug("Same URL already processed, skipping");
  if (guards.busy) return log.auth.debug("Already processing a deep link, skipping");
  if (guards.done) return log.auth.debug("Deep link already processed successfully, skipping");
  guards.busy = true;
  guards.lastUrl = url;
  try {
    const query = new URL(url).searchParams;
    const cdToken = query.get("cdToken") || null;
    const token = query.get("token") || null;
    const magicPath = url.split(/[?#]/)[0].includes("/magic-link/verify");
    if ((magicPath || token !== null) && cdToken === null) {
      if (token === null) return log.auth.warn("Magic link path detected but no token parameter");
      log.auth.info("Processing magic link verification");
      useSignInState.setState({ isLoading: true, error: null });
      const reply = await verifyMagicLink(token);
      await signInWith(reply, "Failed to verify magic link - no user data or session token received", "Magic link verification successful");
      return;
    }
    if (cdToken === null) return log.auth.info("No cdToken or magic link token in deep link, ignoring");
    useSignInState.setState({ isLoading: true, error: null });
    log.auth.info("Exchanging cdToken for user data");
    const reply = await exchangeCrossDomainToken(cdToken);
    await signInWith(reply, "Failed to authenticate - no user data or session token received", "Token exchange successful");
  } catch (error) {
    const message = messageOf(error);
    log.auth.error("Deep link handling error", error);
    useSignInState.setState({ error: message, isLoading: false, authWindow: false });
    authCallbacks.current.onLoginError?.(message);
  } finally {
    guards.busy = false;
  }
}

// Handles a link of the application's scheme; others are no sign-in.
export function handleIncomingLink(url: unknown): Promise<void> {
  return typeof url === "string" && url.startsWith(deepLinkPrefix) ? processDeepLink(url) : Promise.resolve();
}

export async function drainPendingDeepLink(): Promise<string | null> {
  try {
    const url = await invoke<string | null>("take_pending_deep_link");
    if (url) log.auth.debug("Drained pending deep link from backend", { url: withoutTokens(url) });
    return url ?? null;
  } catch (error) {
    log.auth.warn("Pending deep link command unavailable", error);
    return null;
  }
}

export const getCurrentDeepLinks = getCurrent;

export function onDeepLinkOpened(handler: (urls: string[]) => void): Unlisten {
  return onOpenUrl(handler);
}

// The links of the running application's two events, handed to `handle`.
export function listenForDeepLinks(handle: (url: unknown) => void): Unlisten[] {
  const unlisten: Unlisten[] = [];
  try {
    unlisten.push(
      onDeepLinkOpened((urls) => {
        log.auth.info("Deep link received via onOpenUrl", { count: urls.length });
        for (const url of urls) handle(url);
      }),
    );
    log.auth.info("Deep link listener registered successfully");
    unlisten.push(
      listen<string>(deepLinkReceivedEvent, (event) => {
        log.auth.info("Deep link received via single-instance");
        handle(event.payload);
      }),
    );
    log.auth.info("Single-instance deep link listener registered");
  } catch (error) {
    log.auth.error("Failed to setup deep link listener", error);
  }
  return unlisten;
}
