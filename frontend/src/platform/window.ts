// Windows of the application by label: show, hide, move, focus and their
// read-only queries, through the framework's "window" commands.

import { currentWindowLabel, invoke, listen, pluginCommand, type Unlisten } from "./native";

export interface WindowPosition {
  x: number;
  y: number;
}

export interface WindowSize {
  width: number;
  height: number;
}

// Delivered to a page only about its own window.
export const focusChangedEvent = "window://focus-changed";

export class AppWindow {
  constructor(readonly label: string) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(pluginCommand("window", command), { label: this.label, ...args });
  }

  show(): Promise<void> {
    return this.call("show");
  }
  hide(): Promise<void> {
    return this.call("hide");
  }
  setFocus(): Promise<void> {
    return this.call("set_focus");
  }
  setPosition(position: WindowPosition): Promise<void> {
    return this.call("set_position", { x: Math.round(position.x), y: Math.round(position.y) });
  }
  // Lets the window manager move the window with the pointer while the button
  // that was just pressed stays down (nothing happens once it is up).
  startDragging(): Promise<void> {
    return this.call("start_dragging");
  }
  outerPosition(): Promise<WindowPosition> {
    return this.call("outer_position");
  }
  innerPosition(): Promise<WindowPosition> {
    return this.call("inner_position");
  }
  outerSize(): Promise<WindowSize> {
    return this.call("outer_size");
  }
  innerSize(): Promise<WindowSize> {
    return this.call("inner_size");
  }
  scaleFactor(): Promise<number> {
    return this.call("scale_factor");
  }
  isFocused(): Promise<boolean> {
    return this.call("is_focused");
  }
  isVisible(): Promise<boolean> {
    return this.call("is_visible");
  }

  // Focus changes of this page's own window; other windows' are not sent here.
  onFocusChanged(handler: (focused: boolean) => void): Unlisten {
    if (this.label !== currentWindowLabel()) throw new Error(`Focus changes of window ${this.label} are not sent to this page`);
    return listen<boolean>(focusChangedEvent, (event) => handler(event.payload === true));
  }
}

export function getAllWindowLabels(): Promise<string[]> {
  return invoke<string[]>(pluginCommand("window", "get_all_windows"));
}

export function getCurrentWindow(): AppWindow {
  const label = currentWindowLabel();
  if (label === undefined) throw new Error("This page has no window of the application");
  return new AppWindow(label);
}

// The window of that label, or null when the application has none.
export async function getWindowByLabel(label: string): Promise<AppWindow | null> {
  const labels = await getAllWindowLabels();
  return labels.includes(label) ? new AppWindow(label) : null;
}
