// The page's one way to the native side: the bridge object that the desktop
// application injects before any page script runs. Nothing else in the page
// touches window.__KERBWISE__; the other modules of this folder wrap the
// framework's plugins on top of these four calls.
//
// Bytes cross as bytes: an argument that is a Uint8Array reaches the command
// as its raw bytes (`invoke("transcribe_audio", { audioData: wav })`), and a
// command that answers bytes resolves with a Uint8Array
// (`invoke<Uint8Array>("stop_recording")`, `invoke<Uint8Array>("text_to_speech", …)`).
// Only top-level arguments are sent this way; every other value goes as JSON.

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface KerbwiseBridge {
  readonly label: string;
  // An argument that is a Uint8Array goes as bytes; a bytes answer is a Uint8Array.
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent<unknown>) => void): Unlisten;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  // A warning or error line for the application's log; nothing is answered.
  log?(level: "warn" | "error", line: string): void;
}

declare global {
  interface Window {
    __KERBWISE__?: KerbwiseBridge;
  }
}

export const bridgeMissingMessage = "The native bridge is not available in this page";

function bridge(): KerbwiseBridge {
  const found = typeof window === "undefined" ? undefined : window.__KERBWISE__;
  if (!found) throw new Error(bridgeMissingMessage);
  return found;
}

// A missing bridge fails the call the way a refused command does: with a text.
function rejecting<T>(call: () => Promise<T>): Promise<T> {
  try {
    return call();
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

// Resolves with the command's answer; rejects with the command's error text
// itself (a string, as the native side wrote it).
export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return rejecting(() => bridge().invoke(name, args) as Promise<T>);
}

export function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Unlisten {
  return bridge().listen(event, handler as (event: NativeEvent<unknown>) => void);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return rejecting(() => bridge().emit(event, payload));
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return rejecting(() => bridge().emitTo(label, event, payload));
}

// Hands a warning or error line to the application's log. Without the
// bridge (a page outside the program) the console keeps it alone.
export function logToNative(level: "warn" | "error", line: string): void {
  const found = typeof window === "undefined" ? undefined : window.__KERBWISE__;
  try {
    found?.log?.(level, line);
  } catch {
    // The console has the line already.
  }
}

export function currentWindowLabel(): string | undefined {
  return typeof window === "undefined" ? undefined : window.__KERBWISE__?.label;
}

// The command name of a plugin's command, as the native router expects it.
export function pluginCommand(plugin: string, command: string): string {
  return `plugin:${plugin}|${command}`;
}
