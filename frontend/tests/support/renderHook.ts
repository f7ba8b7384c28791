// Renders a hook inside a throw-away component in jsdom, the way a view uses
// it: `current` is the hook's newest answer, `rerender` renders again and
// `unmount` ends the component. Waits inside act(), so effects and state
// updates have run when a call returns.
import { act, createElement, type ReactElement } from "react";
import { createRoot } from "react-dom/client";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

export interface RenderedHook<T> {
  readonly current: T;
  rerender(): Promise<void>;
  unmount(): Promise<void>;
}

export async function renderHook<T>(hook: () => T): Promise<RenderedHook<T>> {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  let latest: T | undefined;
  function Probe(): ReactElement | null {
    latest = hook();
    return null;
  }
  const root = createRoot(document.createElement("div"));
  await act(async () => root.render(createElement(Probe)));
  return {
    get current() {
      return latest as T;
    },
    rerender: () => act(async () => root.render(createElement(Probe))),
    unmount: () => act(async () => root.unmount()),
  };
}

// Runs a call inside act() and answers its result, so the updates it causes are applied.
export async function acting<T>(call: () => Promise<T>): Promise<T> {
  let result: T | undefined;
  await act(async () => {
    result = await call();
  });
  return result as T;
}

// Starts a call inside act() without waiting for it: the updates it makes
// before its first wait are applied when this returns; `finished` waits for
// the rest. (A bare promise would be waited for by the caller's await.)
export async function starting<T>(call: () => Promise<T>): Promise<{ finished(): Promise<T> }> {
  let started: Promise<T> | undefined;
  await act(async () => {
    started = call();
  });
  return { finished: () => acting(() => started!) };
}
