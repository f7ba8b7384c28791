// The sign-in state of the main window, shared by every component that uses
// the hook: restored once from local storage when the window's page starts,
// handed to the native side as the session token, and ended by signing out.

import { useEffect } from "react";
import { create } from "zustand";
import { log } from "../lib/logger";
import { invoke } from "../platform/native";

export const storedSignInKey = "norvella_auth";

export interface AuthUser {
  email?: string;
  [member: string]: unknown;
}

export interface StoredSignIn {
  user: AuthUser;
  token: string;
  expiresAt: number;
}

export interface AuthCallbacks {
  onLoginSuccess?(user: AuthUser): void;
  onLoginError?(message: string): void;
  onLogout?(): void;
}

interface SignInState {
  user: AuthUser | null;
  token: string | null;
  isInitialized: boolean;
  isLoading: boolean;
  error: string | null;
  authWindow: boolean;
}

const useSignInState = create<SignInState>()(() => ({
  user: null,
  token: null,
  isInitialized: false,
  isLoading: true,
  error: null,
  authWindow: false,
}));

// The root view's callbacks, called whichever component starts an operation.
let callbacks: AuthCallbacks = {};
let started = false;

export type SessionTokenListener = (token: string | null) => void;
const sessionTokenListeners = new Set<SessionTokenListener>();

// Told of every new session token (null after sign-out) once the native side
// holds it, so that a command a listener sends already runs with it. Answers
// the function that ends the subscription.
export function onSessionTokenChange(listener: SessionTokenListener): () => void {
  sessionTokenListeners.add(listener);
  return () => sessionTokenListeners.delete(listener);
}

function tellSessionTokenListeners(token: string | null): void {
  for (const listener of Array.from(sessionTokenListeners)) listener(token);
}

function handTokenToNative(token: string, failure: string): void {
  invoke("set_auth_token", { token }).then(
    () => tellSessionTokenListeners(token),
    (error) => log.auth.error(failure, error),
  );
}

function readStoredSignIn(): StoredSignIn | null | "unreadable" {
  const text = localStorage.getItem(storedSignInKey);
  if (text === null) return null;
  try {
    const stored = JSON.parse(text) as StoredSignIn;
    if (typeof stored?.token !== "string" || typeof stored.expiresAt !== "number") return "unreadable";
    return stored;
  } catch {
    return "unreadable";
  }
}

function restore(): void {
  try {
    const stored = readStoredSignIn();
    if (stored === "unreadable") {
      log.auth.warn("Failed to restore session");
      localStorage.removeItem(storedSignInKey);
    } else if (stored && stored.expiresAt > Date.now()) {
      log.auth.info("Restored session", { email: stored.user?.email });
      useSignInState.setState({ user: stored.user ?? {}, token: stored.token });
      handTokenToNative(stored.token, "Failed to sync restored token");
    } else if (stored) {
      log.auth.info("Stored session expired, clearing");
      localStorage.removeItem(storedSignInKey);
    }
  } catch (error) {
    log.auth.error("Failed to restore session", error);
  }
  useSignInState.setState({ isInitialized: true, isLoading: false });
}

async function logout(): Promise<void> {
  useSignInState.setState({ isLoading: true });
  try {
    localStorage.removeItem(storedSignInKey);
    await invoke("clear_auth_token").catch((error) => log.auth.error("Failed to clear auth token", error));
    useSignInState.setState({ user: null, token: null, isLoading: false });
    tellSessionTokenListeners(null);
    callbacks.onLogout?.();
  } catch (error) {
    log.auth.error("Logout error", error);
    useSignInState.setState({ isLoading: false });
  }
}

export function useAuth(given?: AuthCallbacks) {
  if (given) callbacks = given;
  useEffect(() => {
    // Once per window, however many components use the hook (and however
    // often a development build runs its effects).
    if (started) return;
    started = true;
    restore();
  }, []);
  const state = useSignInState();
  return {
    user: state.user,
    session: state.token ? { token: state.token } : null,
    isAuthenticated: state.user !== null,
    isLoading: state.isLoading,
    isInitialized: state.isInitialized,
    error: state.error,
    authWindow: state.authWindow,
    logout,
  };
}
