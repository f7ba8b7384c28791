// @vitest-environment jsdom
// The bridge module's wrappers of the framework's plugins.
import { afterEach, describe, expect, it } from "vitest";
import * as deepLink from "../../src/platform/deepLink";
import * as globalShortcut from "../../src/platform/globalShortcut";
import { fetch } from "../../src/platform/httpPlugin";
import { bridgeMissingMessage, invoke } from "../../src/platform/native";
import { openUrl } from "../../src/platform/shell";
import * as updater from "../../src/platform/updater";
import { getCurrentWindow, getWindowByLabel } from "../../src/platform/window";
import { installFakeBridge } from "../support/fakeBridge";

afterEach(() => {
  delete (window as { __KERBWISE__?: unknown }).__KERBWISE__;
});

describe("bridge module", () => {
  it("a page without the bridge gets a rejection with a text, as from a refused command", async () => {
    await expect(invoke("get_auth_token")).rejects.toBe(bridgeMissingMessage);
  });

  it("addresses window commands by label and hears only its own focus changes", async () => {
    const bridge = installFakeBridge(window, {
      label: "main",
      commands: {
        "plugin:window|get_all_windows": { value: ["main", "popup"] },
        "plugin:window|set_position": { value: null },
        "plugin:window|outer_position": { value: { x: 5, y: 6 } },
      },
    });
    const popup = await getWindowByLabel("popup");
    expect(await getWindowByLabel("other")).toBeNull();
    await popup!.setPosition({ x: 10.4, y: 20.6 });
    expect(await popup!.outerPosition()).toEqual({ x: 5, y: 6 });
    expect(bridge.calls.slice(2)).toEqual([
      { name: "plugin:window|set_position", args: { label: "popup", x: 10, y: 21 } },
      { name: "plugin:window|outer_position", args: { label: "popup" } },
    ]);
    const focus: boolean[] = [];
    const unlisten = getCurrentWindow().onFocusChanged((focused) => focus.push(focused));
    bridge.deliver("window://focus-changed", false);
    unlisten();
    bridge.deliver("window://focus-changed", true);
    expect(focus).toEqual([false]);
    expect(() => popup!.onFocusChanged(() => {})).toThrow();
  });

  it("opens addresses through the shell", async () => {
    const bridge = installFakeBridge(window, { commands: { "plugin:shell|open": { value: null } } });
    await openUrl("https://norvella.app/launch/desktop");
    expect(bridge.calls).toEqual([{ name: "plugin:shell|open", args: { path: "https://norvella.app/launch/desktop" } }]);
  });

  it("fetches through the HTTP plugin", async () => {
    const bridge = installFakeBridge(window, {
      commands: {
        "plugin:http|fetch": { value: { status: 304, url: "https://api/x", headers: { etag: '"v2"' }, body: "" } },
      },
    });
    const answer = await fetch("https://api/x", { headers: { "If-None-Match": '"v1"' } });
    expect([answer.ok, answer.status, answer.headers.etag, answer.url]).toEqual([false, 304, '"v2"', "https://api/x"]);
    expect(bridge.calls[0].args).toEqual({ url: "https://api/x", method: "GET", headers: { "If-None-Match": '"v1"' } });
  });

  it("reads the start links and hears new ones", async () => {
    const bridge = installFakeBridge(window, { commands: { "plugin:deep-link|get_current": [{ value: null }, { value: ["norvella://a"] }] } });
    expect(await deepLink.getCurrent()).toBeNull();
    expect(await deepLink.getCurrent()).toEqual(["norvella://a"]);
    const seen: string[][] = [];
    deepLink.onOpenUrl((urls) => seen.push(urls));
    bridge.deliver("deep-link://new-url", ["norvella://auth/callback?cdToken=x"]);
    expect(seen).toEqual([["norvella://auth/callback?cdToken=x"]]);
  });

  it("hands each registered shortcut only its own presses and releases", async () => {
    const bridge = installFakeBridge(window, {
      commands: {
        "plugin:global-shortcut|register": [{ value: null }, { value: null }, { error: "Shortcut Ctrl+B is already taken by another program" }],
        "plugin:global-shortcut|unregister": { value: null },
      },
    });
    const events: string[] = [];
    await globalShortcut.register("Ctrl+Shift+R", (e) => events.push(`R ${e.state}`));
    await globalShortcut.register("F13", (e) => events.push(`F13 ${e.state}`));
    await expect(globalShortcut.register("Ctrl+B", () => events.push("never"))).rejects.toBe(
      "Shortcut Ctrl+B is already taken by another program",
    );
    bridge.deliver("global-shortcut://triggered", { shortcut: "Ctrl+Shift+R", state: "Pressed" });
    bridge.deliver("global-shortcut://triggered", { shortcut: "Ctrl+B", state: "Pressed" });
    await globalShortcut.unregister("Ctrl+Shift+R");
    bridge.deliver("global-shortcut://triggered", { shortcut: "Ctrl+Shift+R", state: "Released" });
    bridge.deliver("global-shortcut://triggered", { shortcut: "F13", state: "Released" });
    expect(events).toEqual(["R Pressed", "F13 Released"]);
    expect(bridge.listenerCount("global-shortcut://triggered")).toBe(1);
  });

  it("offers an update with its download and installation, or none", async () => {
    const found = { available: true, currentVersion: "0.3.26", version: "0.4.0", date: null, body: "Notes" };
    const bridge = installFakeBridge(window, {
      commands: {
        "plugin:updater|check": [{ value: null }, { value: found }],
        "plugin:updater|download_and_install": { error: "Installing updates is not supported on Linux" },
      },
    });
    expect(await updater.check()).toBeNull();
    const update = await updater.check();
    expect(update).toMatchObject(found);
    await expect(update!.downloadAndInstall()).rejects.toBe("Installing updates is not supported on Linux");
    expect(bridge.calls.map((c) => c.name)).toEqual(["plugin:updater|check", "plugin:updater|check", "plugin:updater|download_and_install"]);
  });
});
