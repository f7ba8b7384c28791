// The character sync as a hook: the chat screen's instance reads at mount and
// saves changes by itself; the Characters tab's instance does neither and
// saves when the driver edits the custom character.

import { useEffect, useRef } from "react";
import { useSignInState } from "../auth/signInState";
import { CharacterSync, type SaveOptions } from "./characterSync";

export interface CharacterSyncOptions {
  syncOnMount?: boolean;
  autoSave?: boolean;
}

export function useCharacterSync({ syncOnMount = true, autoSave = true }: CharacterSyncOptions = {}) {
  const instance = useRef<CharacterSync | null>(null);
  instance.current ??= new CharacterSync();
  const sync = instance.current;
  const signedIn = useSignInState((state) => state.user !== null);
  const token = useSignInState((state) => state.token);

  useEffect(() => {
    if (syncOnMount && signedIn && token) void sync.syncFromCloud();
  }, [sync, syncOnMount, signedIn, token]);

  // Watching depends on being signed in, not on the token's value: a renewed
  // token would otherwise cancel a save still waiting out its delay. The save
  // reads the token when it is sent.
  const hasToken = token !== null && token !== "";
  useEffect(() => {
    if (!autoSave || !signedIn || !hasToken) return;
    return sync.watchStore();
  }, [sync, autoSave, signedIn, hasToken]);

  return {
    syncFromCloud: () => sync.syncFromCloud(),
    saveToCloud: (options?: SaveOptions) => sync.saveToCloud(options),
  };
}
