// The sign-in state of the main window: one per page, shared by every
// component that uses the sign-in hook and by page code that needs the
// session token (the character sync, the assistant's native calls).

import { create } from "zustand";

export interface AuthUser {
  email?: string;
  name?: string;
  image?: string;
  createdAt?: string;
  [member: string]: unknown;
}

// The account a user record names: its id, or its e-mail address where the
// server gave no id.
export function accountOf(user: AuthUser): string {
  if (typeof user.id === "string" || typeof user.id === "number") return String(user.id);
  return typeof user.email === "string" ? user.email : "";
}

export interface SignInState {
  user: AuthUser | null;
  token: string | null;
  isInitialized: boolean;
  isLoading: boolean;
  error: string | null;
  // Waiting for the browser sign-in to come back through a deep link.
  authWindow: boolean;
}

export const useSignInState = create<SignInState>()(() => ({
  user: null,
  token: null,
  isInitialized: false,
  isLoading: true,
  error: null,
  authWindow: false,
}));

export interface AuthCallbacks {
  onLoginSuccess?(user: AuthUser): void;
  onLoginError?(message: string): void;
  onLogout?(): void;
}

// The root view's callbacks, called whichever component started the operation.
export const authCallbacks: { current: AuthCallbacks } = { current: {} };

// The session token held now, or null while nobody is signed in.
export function currentSessionToken(): string | null {
  return useSignInState.getState().token;
}

export type SessionTokenListener = (token: string | null) => void;

// Calls `listener` with every new session token (null after sign-out), once
// the native side holds it, so that a command the listener sends already
// runs with it. Answers the function that stops it.
export function onSessionTokenChange(listener: SessionTokenListener): () => void {
  return useSignInState.subscribe((state, previous) => {
    if (state.token !== previous.token) listener(state.token);
  });
}
