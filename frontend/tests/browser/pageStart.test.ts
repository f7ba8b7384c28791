// The built page in Chromium against the fake bridge: the start-up calls,
// the root view's states and the stored state across reloads.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeAnswer, FakeBridgeScript } from "../support/fakeBridge";
import { presetIds } from "../support/presets";
import { bridgeCalls, launchChromium, pageUrl, pageWithBridge, policyRefusals, rootViews } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const store = (command: string) => `plugin:activity-store|${command}`;
const status = { running: true, pid: 77, executablePath: "/opt/kerbwise/telvane" };

function nativeSide(changes: Record<string, FakeAnswer> = {}): FakeBridgeScript {
  return {
    commands: {
      session_db_init: { value: null, delayMs: 20 },
      set_auth_token: { value: null },
      "plugin:deep-link|get_current": { value: null },
      take_pending_deep_link: { value: null },
      [store("daemon_is_running")]: { value: false },
      [store("daemon_spawn")]: { value: status },
      [store("daemon_get_status")]: { value: status },
      [store("activity_is_detector")]: { value: false },
      [store("activity_try_become_detector")]: { value: true },
      ...changes,
    },
  };
}

async function settled(page: Page, view: string) {
  await page.waitForSelector(`[data-shell=main][data-view=${view}]`);
  await page.waitForFunction(() =>
    (window as unknown as { __fakeBridge: { calls: { name: string }[] } }).__fakeBridge.calls.some((c) =>
      c.name.endsWith("activity_try_become_detector") || c.name.endsWith("activity_is_detector"),
    ),
  );
}

function watchErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error" && /Content Security Policy|Refused to/.test(message.text())) errors.push(message.text());
  });
  return errors;
}

describe("page start-up", () => {
  it.each([
    [false, [store("daemon_is_running"), store("daemon_spawn")]],
    [true, [store("daemon_is_running"), store("daemon_get_status")]],
  ])("without a stored sign-in (daemon running: %s): loading, then sign-in; the database and daemon all the same", async (running, daemonCalls) => {
    const { context, page } = await pageWithBridge(browser, nativeSide({ [store("daemon_is_running")]: { value: running } }));
    const errors = watchErrors(page);
    await page.goto(pageUrl());
    await settled(page, "sign-in");
    await page.waitForFunction(() => document.body.innerText.includes("Sign in to get started"));
    const all = (await bridgeCalls(page)).map((call) => call.name);
    // The sign-in's own start (the links the application was started with,
    // then the pending one) runs beside the rest.
    const signIn = ["plugin:deep-link|get_current", "take_pending_deep_link"];
    expect(all.filter((name) => signIn.includes(name))).toEqual(signIn);
    // Once started, the collector polls the simulator: that is not the start.
    const calls = all.filter((name) => !signIn.includes(name) && !name.startsWith("plugin:sim-bridge|"));
    expect(calls).toEqual([
      "session_db_init", // the assistant module's opening
      "session_db_init", // the collector's, sent before the first one answered
      ...daemonCalls,
      store("activity_is_detector"),
      store("activity_try_become_detector"),
    ]);
    expect(await rootViews(page)).toEqual(["loading", "sign-in"]);
    expect(errors).toEqual([]);
    expect(await policyRefusals(page)).toEqual([]);
    await context.close();
  });

  it("with a valid stored sign-in: the main shell without the sign-in screen, the token handed over", async () => {
    const { context, page } = await pageWithBridge(browser, nativeSide());
    await page.goto(pageUrl());
    await page.evaluate(() =>
      localStorage.setItem("norvella_auth", JSON.stringify({ user: { email: "d@example.com" }, token: "tok-1", expiresAt: Date.now() + 3_600_000 })),
    );
    await page.reload();
    await settled(page, "main");
    expect(await rootViews(page)).toEqual(["loading", "main"]);
    const calls = await bridgeCalls(page);
    expect(calls.filter((call) => call.name === "set_auth_token")).toEqual([{ name: "set_auth_token", args: { token: "tok-1" } }]);
    expect(await policyRefusals(page)).toEqual([]);
    await context.close();
  });

  it("an expired stored sign-in is removed and the sign-in screen shows", async () => {
    const { context, page } = await pageWithBridge(browser, nativeSide());
    await page.goto(pageUrl());
    await page.evaluate(() =>
      localStorage.setItem("norvella_auth", JSON.stringify({ user: {}, token: "old", expiresAt: Date.now() - 1 })),
    );
    await page.reload();
    await settled(page, "sign-in");
    expect(await page.evaluate(() => localStorage.getItem("norvella_auth"))).toBeNull();
    expect((await bridgeCalls(page)).some((call) => call.name === "set_auth_token")).toBe(false);
    await context.close();
  });

  it("state seeded in local storage survives reloads; an older character state is migrated once", async () => {
    const { context, page } = await pageWithBridge(browser, nativeSide());
    await page.goto(pageUrl());
    const conversation = { id: "c1", title: "Chat - Mar 1, 02:05 PM", messages: [], createdAt: 1, updatedAt: 2 };
    const seeded = {
      "norvella-settings": { state: { settings: { voice: "alloy", coachingLevel: "high" } }, version: 0 },
      "norvella-conversations": { state: { conversations: [conversation], currentConversation: conversation }, version: 0 },
      "norvella-characters": { state: { activeCharacterId: "atlas", characters: [{ id: "atlas", name: "Atlas" }] }, version: 3 },
      norvella_auth: { user: { email: "d@example.com" }, token: "tok-2", expiresAt: Date.now() + 3_600_000 },
    };
    await page.evaluate((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
    }, seeded);
    const read = () =>
      page.evaluate((keys) => Object.fromEntries(keys.map((key) => [key, JSON.parse(localStorage.getItem(key) ?? "null")])), Object.keys(seeded));

    await page.reload();
    await settled(page, "main");
    const afterStart = await read();
    expect(afterStart["norvella-characters"].version).toBe(4);
    expect(afterStart["norvella-characters"].state.activeCharacterId).toBe("vector");
    expect(afterStart["norvella-characters"].state.characters.map((c: { id: string }) => c.id)).toEqual(presetIds);
    expect(afterStart["norvella-settings"]).toEqual(seeded["norvella-settings"]);
    expect(afterStart["norvella-conversations"]).toEqual(seeded["norvella-conversations"]);

    await page.reload();
    await settled(page, "main");
    expect(await read()).toEqual(afterStart);
    expect(await rootViews(page)).toEqual(["loading", "main"]);
    await context.close();
  });
});
