// Signing in, in the built page against the fake bridge: the browser sign-in
// coming back by deep link, the pasted token, the background check (with
// the page's clock), links while signed in, and signing out. The token is
// never in local storage or in the console.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeAnswer, FakeBridgeControl, FakeBridgeScript } from "../support/fakeBridge";
import { bridgeCalls, launchChromium, pageUrl, pageWithBridge, rootViews } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const server = "https://api.norvella.app";
const exchange = `http_request POST ${server}/api/auth/cross-domain/exchange`;
const getSession = `http_request GET ${server}/api/auth/get-session`;
const link = "norvella://auth/callback?cdToken=one-time-7";
const user = { email: "driver@example.com", name: "Dana Driver", createdAt: "2024-03-05T10:00:00Z" };
const reply = (status: number, body: unknown): FakeAnswer => ({ value: { status, body: JSON.stringify(body) } });
const store = (command: string) => `plugin:activity-store|${command}`;

function nativeSide(commands: Record<string, FakeAnswer | FakeAnswer[]> = {}): FakeBridgeScript {
  return {
    commands: {
      session_db_init: { value: null },
      [store("daemon_is_running")]: { value: true },
      [store("daemon_get_status")]: { value: { running: true, pid: 1, executablePath: "/x" } },
      [store("activity_is_detector")]: { value: true },
      set_auth_token: { value: null },
      clear_auth_token: { value: null },
      get_auth_token: { value: "tok-session" },
      take_pending_deep_link: { value: null },
      "plugin:deep-link|get_current": { value: null },
      "plugin:shell|open": { value: null },
      "plugin:http|fetch": { value: { status: 304, url: "", headers: {}, body: "" } },
      secret_store_get: { value: null },
      secret_store_set: { value: null },
      secret_store_delete: { value: null },
      [`http_request POST ${server}/api/auth/sign-out`]: reply(200, {}),
      [`http_request GET ${server}/api/kw/profile`]: reply(200, { user }),
      ...commands,
    },
  };
}

async function open(script: FakeBridgeScript, signIn?: { expiresInMs: number }) {
  const { context, page } = await pageWithBridge(browser, script);
  const console: string[] = [];
  page.on("console", (message) => console.push(message.text()));
  if (signIn)
    await context.addInitScript(
      ({ user, expiresInMs }) => {
        if (!sessionStorage.getItem("seeded")) {
          sessionStorage.setItem("seeded", "1");
          localStorage.setItem("norvella_auth", JSON.stringify({ user, expiresAt: Date.now() + expiresInMs }));
        }
      },
      { user, expiresInMs: signIn.expiresInMs },
    );
  return { context, page, console };
}

const view = (page: Page, name: string) => page.waitForSelector(`[data-shell=main][data-view=${name}]`);
const deliver = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.deliver(e as string, p), [event, payload]);
// The page's requests to the sign-in paths of the maker's server.
const httpCalls = async (page: Page) =>
  (await bridgeCalls(page))
    .filter((call) => call.name === "http_request" && String(call.args.url).includes("/api/auth/"))
    .map((call) => `${call.args.method} ${call.args.url}`);

async function expectTokenNowhere(page: Page, console: string[], token: string) {
  const stored = await page.evaluate(() => Object.values({ ...localStorage }).join("\n"));
  expect(stored).not.toContain(token);
  for (const line of console) expect(line).not.toContain(token);
}

describe("sign-in", () => {
  it("Sign In waits for the browser; the link, delivered by both events and the poll, is exchanged once", async () => {
    const { context, page, console } = await open(
      nativeSide({
        take_pending_deep_link: [{ value: null }, { value: null }, { value: link }, { value: null }],
        [exchange]: reply(200, { user, sessionToken: "tok-session", expiresAt: Date.now() + 86_400_000 }),
      }),
    );
    await page.goto(pageUrl());
    await view(page, "sign-in");
    await page.getByRole("button", { name: "Sign In", exact: true }).click();
    await page.getByText("Waiting for sign in...").waitFor();
    await deliver(page, "deep-link://new-url", [link]);
    await deliver(page, "deep-link-received", link);
    await view(page, "main");
    await page.waitForTimeout(1200); // the poll drains the link once more
    expect(await httpCalls(page)).toEqual([`POST ${server}/api/auth/cross-domain/exchange`]);
    const calls = await bridgeCalls(page);
    expect(calls.find((call) => call.name === "plugin:shell|open")?.args).toEqual({
      path: "https://norvella.app/launch/desktop?returnTo=norvella%3A%2F%2Fauth%2Fcallback",
    });
    const names = calls.map((call) => call.name);
    expect(names.indexOf("secret_store_set")).toBeLessThan(names.indexOf("set_auth_token"));
    expect(await rootViews(page)).toEqual(["loading", "sign-in", "main"]);
    await expectTokenNowhere(page, console, "tok-session");
    await expectTokenNowhere(page, console, "one-time-7");
    await context.close();
  });

  it("a pasted token: a refused one shows why, an accepted one opens the main shell", async () => {
    const { context, page, console } = await open(
      nativeSide({ [getSession]: [reply(401, {}), reply(200, { user, session: { expiresAt: Date.now() + 86_400_000 } })] }),
    );
    await page.goto(pageUrl());
    await view(page, "sign-in");
    await page.getByRole("button", { name: "Sign in with Token" }).click();
    const submit = page.getByRole("button", { name: "Login with Token" });
    expect(await submit.isDisabled()).toBe(true);
    await page.getByPlaceholder("Paste your session token...").fill("tok-wrong");
    await submit.click();
    await page.getByText("Token validation failed").waitFor();
    await page.getByText("Invalid or expired token").waitFor();
    await page.getByPlaceholder("Paste your session token...").fill("  tok-pasted  ");
    await submit.click();
    await view(page, "main");
    const handed = (await bridgeCalls(page)).filter((call) => call.name === "set_auth_token");
    expect(handed).toEqual([{ name: "set_auth_token", args: { token: "tok-pasted" } }]);
    await expectTokenNowhere(page, console, "tok-pasted");
    await context.close();
  });

  it("while signed in, a sign-in link is ignored and the driver stays as they were", async () => {
    const { context, page } = await open(
      nativeSide({ secret_store_get: { value: "tok-mine" }, [exchange]: reply(200, { user: { email: "x@y" }, sessionToken: "tok-other" }) }),
      { expiresInMs: 86_400_000 },
    );
    await page.goto(pageUrl());
    await view(page, "main");
    await deliver(page, "deep-link://new-url", [link]);
    await deliver(page, "deep-link-received", link);
    await page.waitForTimeout(100);
    expect(await httpCalls(page)).toEqual([]);
    expect(await rootViews(page)).toEqual(["loading", "main"]);
    await context.close();
  });

  it("the background check renews only once 30 minutes or less are left, and hands the new token over", async () => {
    const { context, page, console } = await open(
      nativeSide({
        secret_store_get: { value: "tok-old" },
        [getSession]: reply(200, { user, session: { token: "tok-renewed", expiresAt: Date.now() + 86_400_000 } }),
      }),
      { expiresInMs: 35 * 60_000 },
    );
    await page.clock.install();
    await page.goto(pageUrl());
    await view(page, "main");
    await page.clock.runFor(9 * 60_000);
    expect(await httpCalls(page)).toEqual([]);
    await page.clock.runFor(60_000); // ten minutes: 25 left
    await page.waitForFunction(() =>
      (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.calls.some(
        (call) => call.name === "set_auth_token" && call.args.token === "tok-renewed",
      ),
    );
    expect(await httpCalls(page)).toEqual([`GET ${server}/api/auth/get-session`]);
    const headers = (await bridgeCalls(page)).find((call) => String(call.args.url).endsWith("/api/auth/get-session"))!.args.headers;
    expect(headers).toEqual({ Authorization: "Bearer tok-old", Cookie: "norvella.session_token=tok-old" });
    await expectTokenNowhere(page, console, "tok-renewed");
    await context.close();
  });

  it("an expiry that passes signs the driver out at the next check, without a request", async () => {
    const { context, page } = await open(nativeSide({ secret_store_get: { value: "tok-old" } }), { expiresInMs: 5 * 60_000 });
    await page.clock.install();
    await page.goto(pageUrl());
    await view(page, "main");
    // The first check found five minutes left and asked in vain (no answer is scripted).
    await page.clock.runFor(10 * 60_000);
    await view(page, "sign-in");
    expect(await httpCalls(page)).toEqual([`GET ${server}/api/auth/get-session`]);
    expect(await page.evaluate(() => localStorage.getItem("norvella_auth"))).toBeNull();
    const names = (await bridgeCalls(page)).map((call) => call.name);
    expect(names).toEqual(expect.arrayContaining(["clear_auth_token", "secret_store_delete"]));
    await context.close();
  });

  it("Sign Out in the profile panel returns to the sign-in screen", async () => {
    const { context, page } = await open(nativeSide({ secret_store_get: { value: "tok-session" } }), { expiresInMs: 86_400_000 });
    await page.goto(pageUrl());
    await view(page, "main");
    await page.getByRole("button", { name: "Open panel" }).click();
    await page.locator("[data-tab=profile]").click();
    await page.getByText("Dana Driver").waitFor();
    await page.getByText("Member since March 2024").waitFor();
    await page.getByRole("button", { name: "Sign Out" }).click();
    await view(page, "sign-in");
    const names = (await bridgeCalls(page)).map((call) => call.name);
    expect(names).toEqual(expect.arrayContaining(["secret_store_delete", "clear_auth_token"]));
    expect(await page.evaluate(() => localStorage.getItem("norvella_auth"))).toBeNull();
    await context.close();
  });
});
