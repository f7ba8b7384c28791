// System-wide shortcuts: each registered shortcut reports its press and its
// release, also while another program has the focus.

import { invoke, listen, pluginCommand, type Unlisten } from "./native";

export const shortcutEvent = "global-shortcut://triggered";

export interface ShortcutEvent {
  shortcut: string;
  state: "Pressed" | "Released";
}

const handlers = new Map<string, Unlisten>();

function command(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return invoke(pluginCommand("global-shortcut", name), args);
}

function forget(shortcut: string): void {
  handlers.get(shortcut)?.();
  handlers.delete(shortcut);
}

// Fails with the native text when the shortcut is invalid, already ours or
// taken by another program; the handler is only kept once the grab succeeded.
export async function register(shortcut: string, handler: (event: ShortcutEvent) => void): Promise<void> {
  await command("register", { shortcut });
  forget(shortcut);
  handlers.set(
    shortcut,
    listen<ShortcutEvent>(shortcutEvent, (event) => {
      if (event.payload?.shortcut === shortcut) handler(event.payload);
    }),
  );
}

export async function unregister(shortcut: string): Promise<void> {
  forget(shortcut);
  await command("unregister", { shortcut });
}

export async function unregisterAll(): Promise<void> {
  for (const shortcut of Array.from(handlers.keys())) forget(shortcut);
  await command("unregister_all");
}

export async function isRegistered(shortcut: string): Promise<boolean> {
  return (await command("is_registered", { shortcut })) === true;
}
