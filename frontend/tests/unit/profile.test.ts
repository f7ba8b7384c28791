// @vitest-environment jsdom
// The account profile: kept for a minute, asked for anew by refresh and after
// another sign-in, and the failures as the panel shows them.
import { afterEach, describe, expect, it, vi } from "vitest";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { restart } from "../support/storage";

const profileUrl = "http_request GET https://api.norvella.app/api/kw/profile";
const reply = (status: number, body: unknown): FakeAnswer => ({ value: { status, body: JSON.stringify(body) } });
const profile = { user: { name: "Dana", email: "d@example.com", createdAt: "2024-03-05T10:00:00Z" } };

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function load(commands: Record<string, FakeAnswer | FakeAnswer[]>) {
  const bridge = installFakeBridge(window, { commands });
  const { fetchProfile } = await restart(() => import("../../src/profile/useProfile"));
  const { useSignInState } = await import("../../src/auth/signInState");
  const requests = () => bridge.calls.filter((call) => call.name === "http_request");
  return { fetchProfile, useSignInState, requests };
}

describe("profile", () => {
  it("is kept for 60 s; refresh and another sign-in ask again, with the native token as bearer", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const { fetchProfile, useSignInState, requests } = await load({ get_auth_token: { value: "tok-p" }, [profileUrl]: reply(200, profile) });
    expect(await fetchProfile(false)).toEqual({ profile, error: null });
    vi.advanceTimersByTime(59_999);
    await fetchProfile(false);
    expect(requests()).toHaveLength(1);
    expect(requests()[0].args.headers).toEqual({ Authorization: "Bearer tok-p", "Content-Type": "application/json" });
    await fetchProfile(true);
    expect(requests()).toHaveLength(2);
    vi.advanceTimersByTime(60_000);
    await fetchProfile(false);
    expect(requests()).toHaveLength(3);
    useSignInState.setState({ token: "tok-other" });
    await fetchProfile(false);
    expect(requests()).toHaveLength(4);
  });

  it.each<[string, Record<string, FakeAnswer>, string]>([
    ["no token", { get_auth_token: { value: null } }, "Not authenticated"],
    ["an expired session", { get_auth_token: { value: "t" }, [profileUrl]: reply(401, { error: "nope" }) }, "Session expired. Please log in again."],
    ["the server's error text", { get_auth_token: { value: "t" }, [profileUrl]: reply(403, { error: "Account locked" }) }, "Account locked"],
    ["a failure without one", { get_auth_token: { value: "t" }, [profileUrl]: reply(502, null) }, "Error 502"],
    ["a failed request", { get_auth_token: { value: "t" }, [profileUrl]: { error: "HTTP request failed: timeout" } }, "HTTP request failed: timeout"],
  ])("%s reads %j", async (_, commands, error) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { fetchProfile } = await load(commands);
    expect(await fetchProfile(true)).toEqual({ profile: null, error });
  });
});
