// @vitest-environment jsdom
// Signing in, restoring, renewing and signing out, against the scripted
// bridge: the token kept in the keyring and handed over before the driver is
// shown as signed in, deep links from three sources handled once, links
// ignored while signed in, the background check, the manual token.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeAnswer, type FakeBridgeControl, type FakeBridgeScript, installFakeBridge } from "../support/fakeBridge";
import { clearStorage, restart } from "../support/storage";
import { eventually } from "../support/eventually";

const server = "https://api.norvella.app";
const exchange = `http_request POST ${server}/api/auth/cross-domain/exchange`;
const verify = `http_request POST ${server}/api/auth/cross-domain/magic-link-verify`;
const getSession = `http_request GET ${server}/api/auth/get-session`;
const signOut = `http_request POST ${server}/api/auth/sign-out`;
const link = "norvella://auth/callback?cdToken=one-time-abc";
const user = { email: "driver@example.com", name: "Driver" };
const minute = 60_000;
const week = 10_080 * minute;

const reply = (status: number, body: unknown): FakeAnswer => ({ value: { status, body: JSON.stringify(body) } });

function nativeSide(commands: Record<string, FakeAnswer | FakeAnswer[]> = {}): FakeBridgeScript {
  return {
    commands: {
      set_auth_token: { value: null },
      clear_auth_token: { value: null },
      take_pending_deep_link: { value: null },
      "plugin:deep-link|get_current": { value: null },
      "plugin:shell|open": { value: null },
      secret_store_get: { value: null },
      secret_store_set: { value: null },
      secret_store_delete: { value: null },
      [signOut]: reply(200, {}),
      ...commands,
    },
  };
}

let lines: string[];
beforeEach(() => {
  clearStorage();
  lines = [];
  for (const level of ["debug", "info", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push(values.join(" ")));
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

// A fresh page: the bridge, then the sign-in modules loaded anew.
async function startPage(script: FakeBridgeScript) {
  const bridge = installFakeBridge(window, script);
  const auth = await restart(() => import("../../src/auth/useAuth"));
  const { useSignInState } = await import("../../src/auth/signInState");
  auth.startAuth();
  await eventually(() => expect(useSignInState.getState().isInitialized).toBe(true));
  return { bridge, auth, state: () => useSignInState.getState() };
}

const names = (bridge: FakeBridgeControl) => bridge.calls.map((call) => call.name);
const httpCalls = (bridge: FakeBridgeControl) =>
  bridge.calls.filter((call) => call.name === "http_request").map((call) => `${call.args.method} ${call.args.url}`);

function storeSignIn(record: Record<string, unknown>) {
  localStorage.setItem("norvella_auth", JSON.stringify(record));
}

// No line of the log and no value of local storage carries the token.
function expectTokenNowhere(token: string) {
  for (const line of lines) expect(line).not.toContain(token);
  for (let i = 0; i < localStorage.length; i++) expect(localStorage.getItem(localStorage.key(i)!)).not.toContain(token);
}

describe("start of the window", () => {
  it("without a stored sign-in: not signed in, the start-up links read and the pending slot drained once", async () => {
    const { bridge, state } = await startPage(nativeSide());
    await eventually(() => expect(names(bridge)).toContain("take_pending_deep_link"));
    expect(state()).toMatchObject({ user: null, token: null, isLoading: false, error: null });
    expect(names(bridge)).toEqual(["plugin:deep-link|get_current", "take_pending_deep_link"]);
  });

  it("a valid stored sign-in takes its token from the keyring and hands it over before the driver shows as signed in", async () => {
    storeSignIn({ user, expiresAt: Date.now() + week });
    const bridge = installFakeBridge(
      window,
      nativeSide({ secret_store_get: { value: "tok-kept" }, set_auth_token: { value: null, delayMs: 30 } }),
    );
    const auth = await restart(() => import("../../src/auth/useAuth"));
    const { useSignInState } = await import("../../src/auth/signInState");
    const seenBeforeHandOver: unknown[] = [];
    useSignInState.subscribe((s) => {
      if (!bridge.calls.some((call) => call.name === "set_auth_token")) seenBeforeHandOver.push(s.user);
    });
    auth.startAuth();
    await eventually(() => expect(useSignInState.getState().user).toEqual(user));
    expect(seenBeforeHandOver.every((u) => u === null)).toBe(true);
    expect(bridge.calls.filter((c) => c.name.startsWith("secret_store") || c.name === "set_auth_token")).toEqual([
      { name: "secret_store_get", args: { key: "session-token" } },
      { name: "set_auth_token", args: { token: "tok-kept" } },
    ]);
    expect(names(bridge)).not.toContain("take_pending_deep_link");
    expect(lines.some((line) => line.includes("Skipping startup deep links"))).toBe(true);
    expectTokenNowhere("tok-kept");
  });

  it("a token an earlier version kept in local storage moves into the keyring", async () => {
    storeSignIn({ user, token: "tok-legacy", expiresAt: Date.now() + week });
    const { bridge, state } = await startPage(nativeSide());
    await eventually(() => expect(state().token).toBe("tok-legacy"));
    expect(bridge.calls.find((c) => c.name === "secret_store_set")?.args).toEqual({ key: "session-token", value: "tok-legacy" });
    expect(JSON.parse(localStorage.getItem("norvella_auth")!)).toEqual({ user, expiresAt: expect.any(Number) });
    expectTokenNowhere("tok-legacy");
  });

  it.each<[string, Record<string, unknown> | string, Record<string, FakeAnswer>]>([
    ["expired", { user, expiresAt: Date.now() - 1 }, {}],
    ["unreadable", "{not json", {}],
    ["without a token in the keyring", { user, expiresAt: Date.now() + week }, { secret_store_get: { value: null } }],
  ])("a stored sign-in %s is removed with its secret and the driver is not signed in", async (_, stored, commands) => {
    localStorage.setItem("norvella_auth", typeof stored === "string" ? stored : JSON.stringify(stored));
    const { bridge, state } = await startPage(nativeSide(commands));
    await eventually(() => expect(names(bridge)).toContain("take_pending_deep_link"));
    expect(state().user).toBeNull();
    expect(localStorage.getItem("norvella_auth")).toBeNull();
    expect(names(bridge)).toContain("secret_store_delete");
    expect(names(bridge)).not.toContain("set_auth_token");
  });

  it("a keyring that cannot answer now keeps the stored sign-in for the next start", async () => {
    storeSignIn({ user, expiresAt: Date.now() + week });
    const { state } = await startPage(nativeSide({ secret_store_get: { error: "The keyring refused to read the secret: locked" } }));
    expect(state().user).toBeNull();
    expect(localStorage.getItem("norvella_auth")).not.toBeNull();
  });
});

describe("deep links", () => {
  const signedInReply = reply(200, { user, sessionToken: "tok-session", expiresAt: "2031-01-01T00:00:00.000Z" });

  it("one callback link delivered by both events and the waiting poll is exchanged once, then signs in", async () => {
    const { bridge, auth, state } = await startPage(
      nativeSide({ take_pending_deep_link: [{ value: null }, { value: link }, { value: null }], [exchange]: signedInReply }),
    );
    await auth.loginWithDuskmere();
    expect(bridge.calls.find((c) => c.name === "plugin:shell|open")?.args).toEqual({
      path: "https://norvella.app/launch/desktop?returnTo=norvella%3A%2F%2Fauth%2Fcallback",
    });
    bridge.deliver("deep-link://new-url", [link]);
    bridge.deliver("deep-link-received", link);
    await eventually(() => expect(state().user).toEqual(user));
    bridge.deliver("deep-link-received", link);
    await new Promise((resolve) => setTimeout(resolve, 1100)); // one more poll
    expect(httpCalls(bridge)).toEqual([`POST ${server}/api/auth/cross-domain/exchange`]);
    expect(bridge.calls.find((c) => c.name === "http_request")?.args.body).toBe('{"token":"one-time-abc"}');
    expect(state()).toMatchObject({ token: "tok-session", authWindow: false, isLoading: false, error: null });
    const handOver = names(bridge).indexOf("set_auth_token");
    expect(names(bridge).indexOf("secret_store_set")).toBeLessThan(handOver);
    expect(JSON.parse(localStorage.getItem("norvella_auth")!)).toEqual({ user, expiresAt: Date.parse("2031-01-01T00:00:00.000Z") });
    expectTokenNowhere("tok-session");
    expectTokenNowhere("one-time-abc");
  });

  it.each<[string, string, string | null, string | null]>([
    ["both tokens: a cross-domain exchange", "norvella://auth/callback?cdToken=c1&token=t1", exchange, null],
    ["a magic link path", "norvella://magic-link/verify?token=t2", verify, null],
    ["a bare token", "norvella://auth/callback?token=t3", verify, null],
    ["neither: ignored without an error", "norvella://auth/callback", null, "No cdToken or magic link token in deep link, ignoring"],
    ["a magic link path without its token", "norvella://magic-link/verify", null, "Magic link path detected but no token parameter"],
  ])("%s", async (_, url, route, line) => {
    const { bridge, state } = await startPage(nativeSide({ [exchange]: signedInReply, [verify]: signedInReply }));
    bridge.deliver("deep-link-received", url);
    if (route) await eventually(() => expect(state().user).toEqual(user));
    else await eventually(() => expect(lines.some((l) => l.includes(line!))).toBe(true));
    expect(httpCalls(bridge)).toEqual(route ? [route.replace("http_request ", "")] : []);
    expect(state().error).toBeNull();
  });

  it("an answer without an expiry is stored with the seven-day default", async () => {
    const { bridge, state } = await startPage(nativeSide({ [exchange]: reply(200, { user, sessionToken: "tok-x" }) }));
    const before = Date.now();
    bridge.deliver("deep-link-received", link);
    await eventually(() => expect(state().user).toEqual(user));
    const stored = JSON.parse(localStorage.getItem("norvella_auth")!);
    expect(stored.expiresAt).toBeGreaterThanOrEqual(before + week);
    expect(stored.expiresAt).toBeLessThanOrEqual(Date.now() + week);
  });

  it("a refused exchange leaves the driver signed out with the error; the same link is not tried again", async () => {
    const messages: string[] = [];
    const { bridge, state } = await startPage(nativeSide({ [exchange]: reply(401, { error: "expired" }) }));
    const { authCallbacks } = await import("../../src/auth/signInState");
    authCallbacks.current = { onLoginError: (message) => messages.push(message) };
    bridge.deliver("deep-link-received", link);
    await eventually(() => expect(state().error).toBe("Failed to authenticate - no user data or session token received"));
    bridge.deliver("deep-link-received", link);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(httpCalls(bridge)).toHaveLength(1);
    expect(messages).toEqual(["Failed to authenticate - no user data or session token received"]);
    expect(state()).toMatchObject({ user: null, isLoading: false });
    expect(lines.some((l) => l.includes("Token exchange failed") && l.includes('"status":401'))).toBe(true);
  });

  it("while signed in, a link from any source is ignored (at start too)", async () => {
    storeSignIn({ user, expiresAt: Date.now() + week });
    const { bridge, state } = await startPage(
      nativeSide({
        secret_store_get: { value: "tok-mine" },
        "plugin:deep-link|get_current": { value: [link] },
        take_pending_deep_link: { value: link },
        [exchange]: reply(200, { user: { email: "other@example.com" }, sessionToken: "tok-other" }),
      }),
    );
    await eventually(() => expect(state().token).toBe("tok-mine"));
    bridge.deliver("deep-link://new-url", [link]);
    bridge.deliver("deep-link-received", link);
    await eventually(() => expect(lines.filter((l) => l.includes("Sign-in link ignored: already signed in"))).toHaveLength(2));
    expect(httpCalls(bridge)).toEqual([]);
    expect(state()).toMatchObject({ user, token: "tok-mine" });
    expectTokenNowhere("one-time-abc");
  });

  it.each<[string, string, unknown]>([
    ["the single-instance event", "deep-link-received", link],
    ["the deep-link event", "deep-link://new-url", [link]],
  ])("while signed in, a link ignored from %s is taken out of the pending slot and dropped", async (_, event, payload) => {
    storeSignIn({ user, expiresAt: Date.now() + week });
    const { bridge, state } = await startPage(
      nativeSide({
        secret_store_get: { value: "tok-mine" },
        take_pending_deep_link: { value: link },
        [exchange]: reply(200, { user: { email: "other@example.com" }, sessionToken: "tok-other" }),
      }),
    );
    await eventually(() => expect(state().token).toBe("tok-mine"));
    bridge.deliver(event, payload);
    await eventually(() => expect(names(bridge)).toContain("take_pending_deep_link"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(httpCalls(bridge)).toEqual([]);
    expect(state()).toMatchObject({ user, token: "tok-mine" });
  });
});

describe("background check", () => {
  async function signedInFor(minutesLeft: number, commands: Record<string, FakeAnswer | FakeAnswer[]> = {}) {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearInterval", "Date"] });
    storeSignIn({ user, expiresAt: Date.now() + minutesLeft * minute });
    const page = await startPage(nativeSide({ secret_store_get: { value: "tok-old" }, ...commands }));
    await eventually(() => expect(page.state().token).toBe("tok-old"));
    return page;
  }

  it("with 31 minutes left does nothing, and renews ten minutes later when 21 are left", async () => {
    const { bridge, state } = await signedInFor(31, {
      [getSession]: reply(200, { user: { ...user, name: "Renewed" }, session: { token: "tok-new", expiresAt: Date.now() + week } }),
    });
    await vi.advanceTimersByTimeAsync(10);
    expect(httpCalls(bridge)).toEqual([]);
    await vi.advanceTimersByTimeAsync(600_000);
    await eventually(() => expect(state().token).toBe("tok-new"));
    expect(httpCalls(bridge)).toEqual([`GET ${server}/api/auth/get-session`]);
    expect(bridge.calls.find((c) => c.name === "http_request")?.args.headers).toEqual({
      Authorization: "Bearer tok-old",
      Cookie: "norvella.session_token=tok-old",
    });
    expect(bridge.calls.filter((c) => c.name === "set_auth_token").map((c) => c.args.token)).toEqual(["tok-old", "tok-new"]);
    expect(bridge.calls.find((c) => c.name === "secret_store_set")?.args.value).toBe("tok-new");
    expect(state().user).toMatchObject({ name: "Renewed" });
    expectTokenNowhere("tok-new");
  });

  it("with 29 minutes left renews at once; an answer without expiry extends to seven days from now", async () => {
    const { bridge } = await signedInFor(29, { [getSession]: reply(200, { user, session: {} }) });
    await eventually(() => expect(lines.some((l) => l.includes("Session refreshed successfully"))).toBe(true));
    const expiresAt = JSON.parse(localStorage.getItem("norvella_auth")!).expiresAt;
    expect(expiresAt).toBeLessThanOrEqual(Date.now() + week);
    expect(expiresAt).toBeGreaterThan(Date.now() + week - 5 * minute);
    // The same token: no second hand-over and nothing new for the keyring.
    expect(bridge.calls.filter((c) => c.name === "set_auth_token")).toHaveLength(1);
    expect(names(bridge)).not.toContain("secret_store_set");
  });

  it("a passed expiry signs out without a request", async () => {
    const signedOut: string[] = [];
    const { bridge, state } = await signedInFor(31);
    const { authCallbacks } = await import("../../src/auth/signInState");
    authCallbacks.current = { onLogout: () => signedOut.push("out") };
    storeSignIn({ user, expiresAt: Date.now() - 1 });
    await vi.advanceTimersByTimeAsync(600_000);
    await eventually(() => expect(state().user).toBeNull());
    expect(httpCalls(bridge)).toEqual([]);
    expect(names(bridge)).toEqual(expect.arrayContaining(["clear_auth_token", "secret_store_delete"]));
    expect(localStorage.getItem("norvella_auth")).toBeNull();
    expect(signedOut).toEqual(["out"]);
  });

  it("a failed renewal keeps the sign-in", async () => {
    const { state } = await signedInFor(5, { [getSession]: reply(503, {}) });
    await eventually(() => expect(lines.some((l) => l.includes("Session refresh failed"))).toBe(true));
    expect(state()).toMatchObject({ user, token: "tok-old" });
  });
});

describe("manual token and sign-out", () => {
  it.each<[string, string, FakeAnswer | undefined, string]>([
    ["a blank token", "   ", undefined, "Token is required"],
    ["a refused token", "tok-bad", reply(401, {}), "Invalid or expired token"],
    ["an answer without a user", "tok-odd", reply(200, { session: {} }), "Could not retrieve user from token"],
  ])("%s fails with its message", async (_, token, answer, message) => {
    const { bridge, auth, state } = await startPage(nativeSide(answer ? { [getSession]: answer } : {}));
    expect(await auth.loginWithManualToken(token)).toBe(false);
    expect(state()).toMatchObject({ user: null, error: message, isLoading: false });
    expect(httpCalls(bridge)).toHaveLength(answer ? 1 : 0);
  });

  it("a pasted token is trimmed, checked, kept in the keyring and handed over; sign-out forgets it everywhere", async () => {
    const { bridge, auth, state } = await startPage(
      nativeSide({ [getSession]: reply(200, { user, session: { expiresAt: "2031-01-01T00:00:00Z" } }) }),
    );
    expect(await auth.loginWithManualToken("  tok-pasted \n")).toBe(true);
    expect(state()).toMatchObject({ user, token: "tok-pasted" });
    expect(bridge.calls.find((c) => c.name === "set_auth_token")?.args).toEqual({ token: "tok-pasted" });
    expect(bridge.calls.find((c) => c.name === "secret_store_set")?.args).toEqual({ key: "session-token", value: "tok-pasted" });
    expectTokenNowhere("tok-pasted");

    await auth.logout();
    expect(state()).toMatchObject({ user: null, token: null, isLoading: false });
    expect(localStorage.getItem("norvella_auth")).toBeNull();
    expect(names(bridge).slice(-3)).toEqual(["secret_store_delete", "clear_auth_token", "http_request"]);
    expect(bridge.calls.at(-1)?.args).toMatchObject({ method: "POST", url: `${server}/api/auth/sign-out` });
  });
});
