// Moving a window by parts of its page, as by a title bar: a press of the
// primary button on an element marked with the drag-region attribute (or
// inside one) hands the window to the window manager, which moves it with the
// pointer until the button is released. Controls inside a region keep their
// presses: walking up from the pressed element, the first element that is
// either a control or marked decides, and a control never drags. A region
// can be switched off for a part of it with the attribute's value "false".

import { getCurrentWindow } from "./window";

export const dragRegionAttribute = "data-kerbwise-drag-region";

const controlSelector = [
  "a[href]",
  "button",
  "input",
  "textarea",
  "select",
  "option",
  "label",
  "summary",
  "[contenteditable]:not([contenteditable='false'])",
  "[tabindex]:not([tabindex='-1'])",
  ...["button", "link", "checkbox", "radio", "switch", "tab", "menuitem", "option", "slider", "textbox", "combobox"].map(
    (role) => `[role='${role}']`,
  ),
].join(", ");

// Whether a press on this element moves the window.
export function startsWindowDrag(target: EventTarget | null): boolean {
  for (let element = target instanceof Element ? target : null; element; element = element.parentElement) {
    if (element.matches(controlSelector)) return false;
    if (element.hasAttribute(dragRegionAttribute)) return element.getAttribute(dragRegionAttribute) !== "false";
  }
  return false;
}

// Listens on the whole document, so regions rendered at any time take part.
// Returns the function that stops listening.
export function installDragRegions(
  root: Document = document,
  startDragging: () => Promise<void> = () => getCurrentWindow().startDragging(),
): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.defaultPrevented || !startsWindowDrag(event.target)) return;
    // The window manager takes the pointer, so the page never sees this
    // press's release: no text selection or focus change may start from it.
    event.preventDefault();
    // The popup page has no logger of its own, so this goes to the console.
    startDragging().catch((error) => console.warn("[dragRegion] Could not start moving the window:", error));
  };
  root.addEventListener("mousedown", onMouseDown);
  return () => root.removeEventListener("mousedown", onMouseDown);
}
