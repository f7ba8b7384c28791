// The framework's updater: a check against the configured update service,
// then the download (verified against the application's signing key) and
// installation of the offered version.

import { invoke, pluginCommand } from "./native";

export interface Update {
  available: true;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  downloadAndInstall(): Promise<void>;
}

type UpdateInfo = Omit<Update, "downloadAndInstall">;

// The offered update, or null when the running version is the newest.
export async function check(): Promise<Update | null> {
  const found = await invoke<UpdateInfo | null>(pluginCommand("updater", "check"));
  if (!found || found.available !== true) return null;
  return {
    ...found,
    downloadAndInstall: () => invoke<void>(pluginCommand("updater", "download_and_install")),
  };
}
