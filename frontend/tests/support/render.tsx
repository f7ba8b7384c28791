// Renders a view into jsdom and drives it as a user would, each step inside
// React's act() so that effects and store updates have settled when it returns.
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  unmount(): void;
}

export function render(view: ReactNode): Rendered {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  act(() => root.render(view));
  return {
    container,
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

// Store changes and other outside events, settled.
export function step(change: () => void): void {
  act(change);
}

export function click(element: Element | null): void {
  if (!element) throw new Error("nothing to click");
  act(() => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
}

// The button (or element with a button role) whose text or accessible name contains `name`.
export function button(container: ParentNode, name: string | RegExp): HTMLElement {
  const matches = Array.from(container.querySelectorAll<HTMLElement>("button, [role=button], [role^=menuitem]")).filter((element) => {
    const text = `${element.getAttribute("aria-label") ?? ""} ${element.textContent ?? ""}`;
    return typeof name === "string" ? text.includes(name) : name.test(text);
  });
  if (matches.length !== 1) throw new Error(`expected one button named ${name}, found ${matches.length}`);
  return matches[0];
}

export function typeInto(input: HTMLInputElement, text: string): void {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export function textsOf(container: ParentNode, selector: string): string[] {
  return Array.from(container.querySelectorAll(selector), (element) => element.textContent ?? "");
}
