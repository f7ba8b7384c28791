// Runs a hook inside a component rendered into jsdom, as a page would, and
// takes it down again.
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface RenderedHook<T> {
  readonly result: T;
  rerender(): Promise<void>;
  unmount(): Promise<void>;
}

export async function renderHook<T>(hook: () => T): Promise<RenderedHook<T>> {
  let result: T;
  function Probe() {
    result = hook();
    return null;
  }
  const container = document.createElement("div");
  const root: Root = createRoot(container);
  await act(async () => root.render(createElement(Probe)));
  return {
    get result() {
      return result;
    },
    rerender: () => act(async () => root.render(createElement(Probe))),
    unmount: () => act(async () => root.unmount()),
  };
}
