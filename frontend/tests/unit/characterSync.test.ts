// @vitest-environment jsdom
// The character sync with the maker's server: the entity tag, merging the
// server's characters, the order of the posts, the saves made by themselves,
// a save that arrives while the instance is busy, and a read whose account
// signed out before its answer came.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeAnswer, type FakeBridgeControl, installFakeBridge } from "../support/fakeBridge";
import { presetIds } from "../support/presets";
import { acting, renderHook } from "../support/renderHook";
import { clearStorage, restart } from "../support/storage";
import { eventually } from "../support/eventually";

const url = "https://api.norvella.app/api/kw/characters";
const get = `plugin:http|fetch GET ${url}`;
const post = `plugin:http|fetch POST ${url}`;

const answer = (status: number, body: unknown = {}, headers: Record<string, string> = {}, delayMs?: number): FakeAnswer => ({
  value: { status, url, headers, body: typeof body === "string" ? body : JSON.stringify(body) },
  delayMs,
});

const custom = {
  id: "custom",
  name: "Mine",
  role: "race-engineer",
  description: "Custom hybrid race engineer + coach created by user",
  avatar: "engineer",
  systemPrompt: "Be brief.",
  voice: { provider: "openai" as const, voiceId: "alloy" },
  model: { provider: "cloud" as const, modelId: "gpt-5-nano" },
  policy: { allowProactiveCoaching: true, allowHighPriorityVoice: true },
  isPreset: false,
  isAvailable: true,
};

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

async function load(commands: Record<string, FakeAnswer | FakeAnswer[]>, signedIn = true) {
  const bridge = installFakeBridge(window, { commands });
  const { CharacterSync } = await restart(() => import("../../src/characters/characterSync"));
  const { useCharacterStore } = await import("../../src/stores/characterStore");
  const { useSignInState } = await import("../../src/auth/signInState");
  if (signedIn) useSignInState.setState({ user: { email: "d@example.com" }, token: "tok-1", isInitialized: true, isLoading: false });
  return { bridge, sync: new CharacterSync(), store: useCharacterStore };
}

const fetches = (bridge: FakeBridgeControl) => bridge.calls.filter((call) => call.name === "plugin:http|fetch");
const posted = (bridge: FakeBridgeControl) =>
  fetches(bridge)
    .filter((call) => call.args.method === "POST")
    .map((call) => JSON.parse(call.args.body as string));

describe("reading from the server", () => {
  it("sends the bearer token, keeps the entity tag, and a 304 leaves the store as it was", async () => {
    const { bridge, sync, store } = await load({
      [get]: [answer(200, { version: 7, characters: [] }, { etag: '"v1"' }), answer(304, "", { etag: '"v2"' })],
    });
    await sync.syncFromCloud();
    expect(localStorage.getItem("norvella:characters:etag")).toBe('W/"7"'); // the version wins over the header
    const before = JSON.stringify(store.getState());
    await sync.syncFromCloud();
    expect(JSON.stringify(store.getState())).toBe(before);
    const [first, second] = fetches(bridge);
    expect(first.args.headers).toEqual({ Authorization: "Bearer tok-1", "Content-Type": "application/json" });
    expect(second.args.headers).toMatchObject({ "If-None-Match": 'W/"7"' });
    expect(localStorage.getItem("norvella:characters:etag")).toBe('"v2"');
    expect(lines.some((line) => line.includes("Character sync up-to-date (304)"))).toBe(true);
  });

  it("sends nothing without a sign-in", async () => {
    const { bridge, sync } = await load({}, false);
    await sync.syncFromCloud();
    await sync.saveToCloud();
    expect(fetches(bridge)).toEqual([]);
    expect(lines.filter((line) => line.includes("Not authenticated, skipping"))).toHaveLength(2);
  });

  it.each([
    ["an unknown character", "nobody", "vector"],
    ["a known one", "flint", "flint"],
  ])("a selection naming %s selects %s", async (_, selectedId, active) => {
    const { sync, store } = await load({ [get]: answer(200, { selectedId, characters: [] }) });
    await sync.syncFromCloud();
    expect(store.getState().activeCharacterId).toBe(active);
  });

  it("merges presets: the local voice and picture where the server gives none, any cloud model as cloud", async () => {
    const { sync, store } = await load({
      [get]: answer(200, {
        characters: [
          { id: "harbor", isCustom: false, name: "Harbor II", modelProvider: "openai", modelId: "gpt-5-nano", allowHighPriorityVoice: false },
          { id: "summit", voiceId: "onyx", voiceProvider: "elevenlabs", modelProvider: "ollama", modelId: "llama3" },
          { id: "unknown-preset", name: "Nobody" },
        ],
      }),
    });
    const localHarbor = store.getState().characters.find((c) => c.id === "harbor")!;
    await sync.syncFromCloud();
    const harbor = store.getState().characters.find((c) => c.id === "harbor")!;
    expect(harbor).toMatchObject({
      name: "Harbor II",
      avatar: localHarbor.avatar,
      voice: localHarbor.voice,
      systemPrompt: localHarbor.systemPrompt,
      model: { provider: "cloud", modelId: "gpt-5-nano" },
      policy: { allowProactiveCoaching: true, allowHighPriorityVoice: false },
    });
    expect(store.getState().characters.find((c) => c.id === "summit")).toMatchObject({
      voice: { provider: "elevenlabs", voiceId: "onyx" },
      model: { provider: "ollama", modelId: "llama3" },
    });
    expect(store.getState().characters.map((c) => c.id)).toEqual(presetIds);
    expect(lines.some((line) => line.includes("Synced from cloud"))).toBe(true);
  });

  it.each([
    ["hidden and none kept here: not added", "1", false, false, "1"],
    ["hidden but one kept here: updated, and no longer hidden", "1", true, true, null],
    ["not hidden: added with its defaults", null, false, true, null],
  ])("the server's custom character, %s", async (_, hidden, localCustom, expected, hiddenAfter) => {
    if (hidden) localStorage.setItem("norvella:custom-character-hidden", hidden);
    const { sync, store } = await load({
      [get]: answer(200, { characters: [{ id: "custom", isCustom: true, name: "From server", voiceId: "shimmer" }] }),
    });
    if (localCustom) store.getState().addCustomCharacter(custom);
    await sync.syncFromCloud();
    const found = store.getState().characters.find((c) => c.id === "custom");
    expect(found !== undefined).toBe(expected);
    if (found) {
      expect(found).toMatchObject({ name: "From server", voice: { provider: "openai", voiceId: "shimmer" } });
      // The server's prompt alone: none given is an empty one.
      expect(found.systemPrompt).toBe("");
      if (!localCustom)
        expect(found).toMatchObject({ description: "Your custom engineer character", avatar: "engineer", model: { provider: "cloud", modelId: "gpt-5-mini" } });
    }
    expect(localStorage.getItem("norvella:custom-character-hidden")).toBe(hiddenAfter);
  });

  it("an answer without a list fails, keeping the selection it made; a failed read falls back to vector when the active one is gone", async () => {
    const { sync, store } = await load({ [get]: [answer(200, { selectedId: "ember" }), answer(500)] });
    await sync.syncFromCloud();
    expect(store.getState().activeCharacterId).toBe("ember");
    expect(lines.some((line) => line.includes("Sync failed"))).toBe(true);
    store.setState({ activeCharacterId: "custom" }); // none exists
    await sync.syncFromCloud();
    expect(store.getState().activeCharacterId).toBe("vector");
    expect(lines.some((line) => line.includes("Failed to fetch characters: 500"))).toBe(true);
  });
});

describe("writing to the server", () => {
  it("a custom character that is not active: selection, custom profile, selection", async () => {
    const { bridge, sync, store } = await load({ [post]: answer(200) });
    store.getState().addCustomCharacter(custom);
    store.getState().setActiveCharacter("maple");
    await sync.saveToCloud({ syncCustomProfile: true });
    const profile = {
      characterId: "custom",
      customName: "Mine",
      customPrompt: "Be brief.",
      voiceId: "alloy",
      voiceProvider: "openai",
      modelProvider: "cloud",
      modelId: "gpt-5-nano",
      allowProactiveCoaching: true,
      allowHighPriorityVoice: true,
    };
    expect(posted(bridge)).toEqual([{ characterId: "maple" }, profile, { characterId: "maple" }]);
    // The active custom character is its own selection body.
    store.getState().setActiveCharacter("custom");
    await sync.saveToCloud();
    expect(posted(bridge).slice(3)).toEqual([profile]);
  });

  it("a refused post stops the others", async () => {
    const { bridge, sync, store } = await load({ [post]: answer(403) });
    store.getState().addCustomCharacter(custom);
    await sync.saveToCloud();
    expect(posted(bridge)).toEqual([{ characterId: "vector" }]);
    expect(lines.some((line) => line.includes("Save failed") && line.includes("Failed to save character: 403"))).toBe(true);
  });
});

describe("saving by itself", () => {
  it("saves the selection once, 500 ms after its last change; the first value is only remembered", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { bridge, sync, store } = await load({ [post]: answer(200) });
    const stop = sync.watchStore();
    store.getState().setActiveCharacter("flint");
    await vi.advanceTimersByTimeAsync(300);
    store.getState().setActiveCharacter("ember");
    await vi.advanceTimersByTimeAsync(499);
    expect(posted(bridge)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(posted(bridge)).toEqual([{ characterId: "ember" }]);
    store.getState().setActiveCharacter("maple");
    stop(); // unmounting cancels the wait
    await vi.advanceTimersByTimeAsync(1000);
    expect(posted(bridge)).toEqual([{ characterId: "ember" }]);
  });

  it("a change from the server is not sent back; a driver's edit of the custom character is", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { bridge, sync, store } = await load({
      [get]: answer(200, { characters: [{ id: "custom", isCustom: true, name: "From server" }] }),
      [post]: answer(200),
    });
    store.getState().addCustomCharacter(custom);
    const stop = sync.watchStore();
    await sync.syncFromCloud();
    await vi.advanceTimersByTimeAsync(1000);
    expect(posted(bridge)).toEqual([]);
    store.getState().updateCharacter("custom", { name: "Edited" });
    await vi.advanceTimersByTimeAsync(500);
    expect(posted(bridge).map((body) => body.characterId ?? body)).toEqual(["vector", "custom", "vector"]);
    stop();
  });

  it("a selection made just before the sign-in's token is renewed is still sent, with the new token", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { bridge, store } = await load({ [post]: answer(200) });
    const { useCharacterSync } = await import("../../src/characters/useCharacterSync");
    const { useSignInState } = await import("../../src/auth/signInState");
    const hook = await renderHook(() => useCharacterSync({ syncOnMount: false }));
    await acting(async () => store.getState().setActiveCharacter("flint"));
    await vi.advanceTimersByTimeAsync(200);
    await acting(async () => useSignInState.setState({ token: "tok-2" }));
    await vi.advanceTimersByTimeAsync(500);
    const posts = fetches(bridge).filter((call) => call.args.method === "POST");
    expect(posts.map((call) => [JSON.parse(call.args.body as string), (call.args.headers as Record<string, string>).Authorization])).toEqual([
      [{ characterId: "flint" }, "Bearer tok-2"],
    ]);
    await hook.unmount();
  });

  it("a selection made while a read runs is sent when the read ends, not dropped", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { bridge, sync, store } = await load({
      [get]: answer(200, { selectedId: "vector", characters: [] }, {}, 2000),
      [post]: answer(200),
    });
    const stop = sync.watchStore();
    const reading = sync.syncFromCloud();
    store.getState().setActiveCharacter("summit");
    await vi.advanceTimersByTimeAsync(500); // the save is due while the read still runs
    expect(posted(bridge)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1500);
    await reading;
    await eventually(() => expect(posted(bridge)).toEqual([{ characterId: "summit" }]));
    expect(store.getState().activeCharacterId).toBe("summit");
    stop();
  });
});

describe("one account after another", () => {
  const alice = { id: "alice-id", email: "alice@example.com" };
  const bob = { id: "bob-id", email: "bob@example.com" };
  const signingIn = {
    set_auth_token: { value: null },
    clear_auth_token: { value: null },
    secret_store_set: { value: null },
    secret_store_delete: { value: null },
  };

  it("a read for one account that ends after another signed in leaves the other's characters, tag and account alone", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const alicesList = {
      version: 5,
      selectedId: "custom",
      characters: [{ id: "custom", isCustom: true, name: "Alice's engineer", systemPromptAddition: "Alice's private prompt" }],
    };
    const reads = [answer(200, alicesList, { etag: 'W/"5"' }, 2000), answer(200, { version: 8, characters: [] })];
    const { bridge, store } = await load({ ...signingIn, [get]: reads, [post]: answer(200) }, false);
    const { beginSession, endSessionLocally } = await import("../../src/auth/session");
    const { useCharacterSync } = await import("../../src/characters/useCharacterSync");
    const later = Date.now() + 3_600_000;
    // The chat screen's instance reads for Alice; she signs out before the answer comes, and Bob signs in.
    await beginSession(alice, "tok-alice", later);
    const alicesScreen = await renderHook(() => useCharacterSync());
    await endSessionLocally();
    await alicesScreen.unmount();
    await beginSession(bob, "tok-bob", later);
    const bobsScreen = await renderHook(() => useCharacterSync());
    await vi.advanceTimersByTimeAsync(3000);
    // Bob's next choice is saved with his characters only.
    store.getState().setActiveCharacter("maple");
    await vi.advanceTimersByTimeAsync(600);

    expect(store.getState().characters.map((c) => c.id)).toEqual(presetIds);
    expect(localStorage.getItem("norvella:characters:etag")).toBe('W/"8"');
    const sent = fetches(bridge).map(
      (call) => `${call.args.method} ${(call.args.headers as Record<string, string>).Authorization} ${call.args.body ?? ""}`,
    );
    expect(sent).toEqual([
      "GET Bearer tok-alice ",
      "GET Bearer tok-bob ",
      'POST Bearer tok-bob {"characterId":"maple"}',
    ]);
    await bobsScreen.unmount();
  });
});
