// The update check of a signed-in driver's main shell: one automatic check
// 3 s after the shell appears (never earlier, and none again while it stays),
// and the installation of the version found. A failure keeps the native
// side's own text: on Linux the updater offers versions but refuses to
// install them, and the driver reads why.

import { useCallback, useEffect, useRef, useState } from "react";
import { check, type Update } from "../platform/updater";

export const autoCheckDelayMs = 3000;
export const checkFailedText = "Failed to check for updates";
export const installFailedText = "Failed to install update";

export interface UpdateState {
  checking: boolean;
  update: Update | null;
  installing: boolean;
  error: string | null;
  dismissed: boolean;
}

export interface UpdateCheck extends UpdateState {
  // Resolves to whether an update is available.
  checkForUpdates(): Promise<boolean>;
  installUpdate(): Promise<void>;
  dismiss(): void;
}

const initialState: UpdateState = { checking: false, update: null, installing: false, error: null, dismissed: false };

// A native refusal arrives as its text; other failures carry a message.
export function failureText(failure: unknown, fallback: string): string {
  if (failure instanceof Error && failure.message) return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return fallback;
}

export function useUpdateCheck({ autoCheck = true }: { autoCheck?: boolean } = {}): UpdateCheck {
  const [state, setState] = useState<UpdateState>(initialState);
  const found = useRef<Update | null>(null);
  const change = (changes: Partial<UpdateState>) => setState((current) => ({ ...current, ...changes }));

  const checkForUpdates = useCallback(async () => {
    change({ checking: true, error: null, dismissed: false });
    try {
      const update = await check();
      found.current = update;
      change({ checking: false, update });
      return update !== null;
    } catch (failure) {
      change({ checking: false, error: failureText(failure, checkFailedText) });
      return false;
    }
  }, []);

  // Success leaves the dialog installing: the updater, not the page, ends the program.
  const installUpdate = useCallback(async () => {
    const update = found.current;
    if (!update) return;
    change({ installing: true, error: null });
    try {
      await update.downloadAndInstall();
    } catch (failure) {
      change({ installing: false, error: failureText(failure, installFailedText) });
    }
  }, []);

  const dismiss = useCallback(() => change({ dismissed: true }), []);

  useEffect(() => {
    if (!autoCheck) return;
    const timer = setTimeout(() => void checkForUpdates(), autoCheckDelayMs);
    return () => clearTimeout(timer);
  }, [autoCheck, checkForUpdates]);

  return { ...state, checkForUpdates, installUpdate, dismiss };
}
