// @vitest-environment jsdom
// Which presses move the window: marked regions do, the controls inside them
// do not, and only the primary button counts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installDragRegions } from "../../src/platform/dragRegion";
import { installFakeBridge } from "../support/fakeBridge";
import { eventually } from "../support/eventually";

const bar = `
  <header id="bar" data-kerbwise-drag-region>
    <div id="brand" data-kerbwise-drag-region><span id="brand-text">Kerbwise</span></div>
    <div id="spacer"></div>
    <button id="new-chat"><svg id="icon"><path id="icon-path"></path></svg>New Chat</button>
    <a id="link" href="https://norvella.app">Site</a>
    <a id="anchor-without-address">Plain</a>
    <input id="search" />
    <label id="label"><span id="label-text">Voice</span></label>
    <div id="menu-item" role="menuitem">Manage</div>
    <div id="focusable" tabindex="0">Pill</div>
    <div id="unfocusable" tabindex="-1">Part of the bar</div>
    <div id="off" data-kerbwise-drag-region="false"><span id="off-text">Not a handle</span></div>
  </header>
  <main id="chat"><p id="message">Hello</p></main>`;

let stop: () => void;
let bridge: ReturnType<typeof installFakeBridge>;

beforeEach(() => {
  document.body.innerHTML = bar;
  bridge = installFakeBridge(window, { label: "main", commands: { "plugin:window|start_dragging": { value: null } } });
  stop = installDragRegions();
});

afterEach(() => {
  stop();
  delete (window as { __KERBWISE__?: unknown }).__KERBWISE__;
});

function press(id: string, button = 0): MouseEvent {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button });
  document.getElementById(id)!.dispatchEvent(event);
  return event;
}

describe("drag regions", () => {
  it.each([
    ["the bar's background", "bar", true],
    ["the brand block's text", "brand-text", true],
    ["the spacer inside the bar", "spacer", true],
    ["an element that is only part of the bar", "unfocusable", true],
    ["an anchor without an address", "anchor-without-address", true],
    ["a button", "new-chat", false],
    ["the icon inside a button", "icon-path", false],
    ["a link", "link", false],
    ["an input", "search", false],
    ["the text of a label", "label-text", false],
    ["a menu item", "menu-item", false],
    ["a focusable element", "focusable", false],
    ["a part switched off", "off-text", false],
    ["the chat below the bar", "message", false],
  ])("a primary press on %s moves the window: %s", (_, id, moves) => {
    const event = press(id);
    expect(bridge.calls).toEqual(moves ? [{ name: "plugin:window|start_dragging", args: { label: "main" } }] : []);
    // A press that drags starts no selection or focus change in the page.
    expect(event.defaultPrevented).toBe(moves);
  });

  it("only the primary button drags, and a press the page already handled does not", () => {
    press("bar", 1);
    press("bar", 2);
    const handled = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 });
    document.getElementById("spacer")!.addEventListener("mousedown", (event) => event.preventDefault(), { once: true });
    document.getElementById("spacer")!.dispatchEvent(handled);
    expect(bridge.calls).toEqual([]);
  });

  it("a refused move is reported on the console, not thrown into the page", async () => {
    const warnings: unknown[][] = [];
    vi.spyOn(console, "warn").mockImplementation((...values: unknown[]) => void warnings.push(values));
    installFakeBridge(window, { label: "main", commands: {} });
    press("bar");
    await eventually(() => expect(warnings).toEqual([["[dragRegion] Could not start moving the window:", "Command plugin:window|start_dragging not found"]]));
    vi.restoreAllMocks();
  });

  it("stops listening when uninstalled", () => {
    stop();
    press("bar");
    expect(bridge.calls).toEqual([]);
    stop = () => {};
  });
});
