// Beginning and ending a sign-in: what every way of signing in and out has in
// common. The token reaches the native side before the driver is shown as
// signed in, so that no native call to the maker's server (the assistant's
// among them) can start without it.

import { log } from "../lib/logger";
import { invoke } from "../platform/native";
import { authCallbacks, type AuthUser, useSignInState } from "./signInState";
import { forgetStoredSignIn, saveSignIn } from "./storedSignIn";

// A failed hand-over is only logged: native calls then answer that nobody is
// signed in until the next one succeeds.
export async function handTokenToNative(token: string, failure = "Failed to sync auth token"): Promise<void> {
  try {
    await invoke("set_auth_token", { token });
  } catch (error) {
    log.auth.error(failure, error);
  }
}

let accountStores: Promise<typeof import("../stores/accountStores")> | undefined;

// The account stores' module, loaded beside the page's first frame (from the
// start of the sign-in work), not in it.
export function loadAccountStores(): Promise<typeof import("../stores/accountStores")> {
  return (accountStores ??= import("../stores/accountStores"));
}

// The conversation and character stores hold the data of this account and no
// other's before a screen of the signed-in driver can show it, or a chat turn
// or the character sync send it.
export async function takeStoresOf(user: AuthUser): Promise<void> {
  await (await loadAccountStores()).takeStoresOf(user);
}

export async function beginSession(user: AuthUser, token: string, expiresAt: number): Promise<void> {
  await saveSignIn({ user, token, expiresAt });
  await handTokenToNative(token);
  await takeStoresOf(user);
  useSignInState.setState({ user, token, authWindow: false, isLoading: false, error: null });
  authCallbacks.current.onLoginSuccess?.(user);
}

// Signs out on this machine: the stored sign-in, the native copy and the state.
export async function endSessionLocally(): Promise<void> {
  await forgetStoredSignIn();
  await invoke("clear_auth_token").catch((error) => log.auth.error("Failed to clear auth token", error));
  useSignInState.setState({ user: null, token: null });
  authCallbacks.current.onLogout?.();
}
