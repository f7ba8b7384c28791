// Opening an address in the system's default program (the browser for web
// addresses). The native side allows http(s), mailto and tel addresses only.

import { invoke, pluginCommand } from "./native";

export function openUrl(url: string): Promise<void> {
  return invoke(pluginCommand("shell", "open"), { path: url });
}
