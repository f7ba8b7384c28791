// The maker's server's sign-in paths, through the page's HTTP function. Reply
// checks log presence flags only, never a token.

import { serverBaseUrl } from "../config/baseUrls";
import { httpRequest } from "../lib/httpRequest";
import { log } from "../lib/logger";
import type { AuthUser } from "./signInState";

export interface SignInReply {
  user?: AuthUser;
  sessionToken?: string;
  expiresAt?: string | number;
}

export interface SessionReply {
  user?: AuthUser;
  session?: { token?: string; expiresAt?: string | number };
}

// The sign-in service's session cookie, sent beside the bearer header.
export const sessionCookieName = "norvella.session_token";

export function sessionHeaders(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}`, Cookie: `${sessionCookieName}=${token}` };
}

function postToken(path: string, token: string) {
  return httpRequest(`${serverBaseUrl}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ token }),
  });
}

function replyFlags(reply: SignInReply | null) {
  return { hasUser: !!reply?.user, hasSessionToken: !!reply?.sessionToken, hasExpiresAt: reply?.expiresAt !== undefined };
}

export async function exchangeCrossDomainToken(cdToken: string): Promise<SignInReply | null> {
  try {
    const answer = await postToken("/api/auth/cross-domain/exchange", cdToken);
    if (!answer.ok) {
      log.auth.error("Token exchange failed", { status: answer.status, body: await answer.text() });
      return null;
    }
    const reply = await answer.json<SignInReply | null>();
    log.auth.debug("Exchange response data", replyFlags(reply));
    return reply;
  } catch (error) {
    log.auth.error("Token exchange error", error);
    return null;
  }
}

export async function verifyMagicLink(token: string): Promise<SignInReply | null> {
  try {
    log.auth.debug("Verifying magic link token");
    const answer = await postToken("/api/auth/cross-domain/magic-link-verify", token);
    log.auth.debug("Magic link verify response status", { status: answer.status });
    if (!answer.ok) {
      const body = await answer.json<Record<string, unknown> | null>();
      log.auth.error("Magic link verification failed", body ?? { error: "Unknown error" });
      return null;
    }
    const reply = await answer.json<SignInReply | null>();
    log.auth.debug("Magic link verify response data", replyFlags(reply));
    return reply;
  } catch (error) {
    log.auth.error("Magic link verification error", error);
    return null;
  }
}

export function getSession(token: string) {
  return httpRequest(`${serverBaseUrl}/api/auth/get-session`, { headers: sessionHeaders(token) });
}

// Ends the session at the server too; the page forgets it either way.
export async function signOutAtServer(token: string): Promise<void> {
  await httpRequest(`${serverBaseUrl}/api/auth/sign-out`, {
    method: "POST",
    headers: { ...sessionHeaders(token), "Content-Type": "application/json" },
    body: "{}",
  });
}
