// @vitest-environment jsdom
// The update offer over the main shell against the scripted updater: when
// it asks, what it shows, and what installing, failing and "Later" do.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UpdateDialog } from "../../src/update/UpdateDialog";
import { type FakeAnswer, type FakeBridgeControl, installFakeBridge } from "../support/fakeBridge";
import { button, click, type Rendered, render } from "../support/render";

const offer = { available: true, currentVersion: "0.3.26", version: "0.4.0", date: "2026-12-01T00:00:00Z", body: "Faster laps" };
const refusal = "Installing updates is not supported on Linux: no package format is defined for this application";

let view: Rendered | undefined;
let bridge: FakeBridgeControl;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.useRealTimers();
});

async function later(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function shown(check: FakeAnswer, install: FakeAnswer = { error: refusal }) {
  bridge = installFakeBridge(window, { commands: { "plugin:updater|check": check, "plugin:updater|download_and_install": install } });
  view = render(<UpdateDialog />);
}

const checks = () => bridge.calls.filter((call) => call.name === "plugin:updater|check").length;
const dialog = () => view!.container.querySelector("[role=dialog]");

describe("the automatic check", () => {
  it("asks once, 3 s after the shell appears, and offers the version found", async () => {
    shown({ value: offer });
    await later(2999);
    expect(checks()).toBe(0);
    expect(dialog()).toBeNull();
    await later(1);
    expect(checks()).toBe(1);
    expect(dialog()?.textContent).toContain("Update Available");
    expect(dialog()?.textContent).toContain("Version 0.4.0 is ready to install.");
    await later(60_000);
    expect(checks()).toBe(1);
  });

  it.each<[string, FakeAnswer]>([
    ["no newer version", { value: null }],
    ["a failed check", { error: "Update check failed: the update service answered 503" }],
  ])("shows nothing after %s", async (_, answer) => {
    shown(answer);
    await later(3000);
    expect(checks()).toBe(1);
    expect(view!.container.innerHTML).toBe("");
  });

  it("is dropped with the shell before it ran, and a new shell asks anew", async () => {
    shown({ value: offer });
    await later(2000);
    view!.unmount();
    view = render(<UpdateDialog />);
    await later(2999);
    expect(checks()).toBe(0);
    await later(1);
    expect(checks()).toBe(1);
  });
});

describe("the offer", () => {
  it("installs with both buttons disabled, and shows the updater's own refusal", async () => {
    shown({ value: offer }, { error: refusal, delayMs: 500 });
    await later(3000);
    click(button(view!.container, "Update Now"));
    const install = button(view!.container, "Installing…");
    expect(install.hasAttribute("disabled")).toBe(true);
    expect(button(view!.container, "Later").hasAttribute("disabled")).toBe(true);
    await later(500);
    expect(view!.container.querySelector("[data-update-error]")?.textContent).toBe(refusal);
    expect(button(view!.container, "Update Now").hasAttribute("disabled")).toBe(false);
    expect(button(view!.container, "Later").hasAttribute("disabled")).toBe(false);
  });

  it("names a failure that brings no text of its own", async () => {
    shown({ value: offer }, { error: "" });
    await later(3000);
    click(button(view!.container, "Update Now"));
    await later(0);
    expect(view!.container.querySelector("[data-update-error]")?.textContent).toBe("Failed to install update");
  });

  it("stays installing once the installation has begun without a failure", async () => {
    shown({ value: offer }, { value: null });
    await later(3000);
    click(button(view!.container, "Update Now"));
    await later(1000);
    expect(button(view!.container, "Installing…").hasAttribute("disabled")).toBe(true);
  });

  it("hides on Later and does not come back", async () => {
    shown({ value: offer });
    await later(3000);
    click(button(view!.container, "Later"));
    expect(dialog()).toBeNull();
    await later(60_000);
    expect(dialog()).toBeNull();
    expect(checks()).toBe(1);
  });
});
