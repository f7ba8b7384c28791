// The page's one way to the native side: the bridge object that the desktop
// application injects before any page script runs. Nothing else in the page
// touches window.__KERBWISE__.

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

interface KerbwiseBridge {
  readonly label: string;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent<unknown>) => void): Unlisten;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __KERBWISE__?: KerbwiseBridge;
  }
}

function bridge(): KerbwiseBridge {
  const found = window.__KERBWISE__;
  if (!found) throw new Error("The native bridge is not available in this page");
  return found;
}

export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(name, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Unlisten {
  return bridge().listen(event, handler as (event: NativeEvent<unknown>) => void);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return bridge().emit(event, payload);
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return bridge().emitTo(label, event, payload);
}

export function currentWindowLabel(): string | undefined {
  return window.__KERBWISE__?.label;
}
