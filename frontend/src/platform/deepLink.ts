// Deep links of the application's scheme: those it was started with, and the
// event for a link that a second start passes on.

import { invoke, listen, pluginCommand, type Unlisten } from "./native";

export const newUrlEvent = "deep-link://new-url";

// The links the application was started with, or null when there are none.
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>(pluginCommand("deep-link", "get_current"));
}

export function onOpenUrl(handler: (urls: string[]) => void): Unlisten {
  return listen<string[]>(newUrlEvent, (event) => handler(Array.isArray(event.payload) ? event.payload : []));
}
