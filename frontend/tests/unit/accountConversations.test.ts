// @vitest-environment jsdom
// The chat history belongs to the account that made it, and the characters
// (the custom one, the selection, the sync's entity tag and hidden flag) to
// the account that chose them: whichever way a driver signs in (a sign-in
// restored at the window's start, a pasted token), the stores then hold that
// account's and no other's, the other account's set aside under its id until
// it signs in again.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { restart, seed, stored } from "../support/storage";
import { eventually } from "../support/eventually";
import { presetCharacters } from "../../src/stores/characters";

const server = "https://api.norvella.app";
const getSession = `http_request GET ${server}/api/auth/get-session`;
const week = 7 * 24 * 3_600_000;
const mainKey = "norvella-conversations";
const ownerKey = "norvella-conversations:owner";
const asideKey = (account: string) => `norvella-conversations:account:${account}`;

const alice = { id: "alice-id", email: "alice@example.com", name: "Alice" };
const bob = { id: "bob-id", email: "bob@example.com", name: "Bob" };
const carol = { email: "carol@example.com", name: "Carol" }; // a server that gave no id

const charactersKey = "norvella-characters";
const charactersOwnerKey = "norvella-characters:owner";
const charactersAsideKey = (account: string) => `norvella-characters:account:${account}`;
const tagKey = "norvella:characters:etag";
const hiddenKey = "norvella:custom-character-hidden";

const reply = (status: number, body: unknown): FakeAnswer => ({ value: { status, body: JSON.stringify(body) } });

function conversation(title: string) {
  const message = { id: `${title}-m`, role: "user", channel: "general", content: `${title} asked`, timestamp: 1 };
  return { id: `${title}-id`, title, messages: [message], createdAt: 1, updatedAt: 1 };
}
const history = (...titles: string[]) => {
  const conversations = titles.map(conversation);
  return { conversations, currentConversation: conversations[0] ?? null };
};
const titlesOf = (state: { conversations: { title: string }[] } | undefined | null) =>
  state ? state.conversations.map((c) => c.title) : null;

// An account's characters as a driver tells them apart: the custom one's
// name, the selection, and the sync's entity tag and hidden flag.
interface Kept {
  custom?: string;
  active: string;
  tag?: string;
  hidden?: string;
}
interface StoredCharacters {
  activeCharacterId: string;
  characters: { id: string; name: string }[];
}
const customNamed = (name: string) => ({ ...presetCharacters[0], id: "custom", name, isPreset: false });
const charactersOf = (kept: Kept): StoredCharacters => ({
  activeCharacterId: kept.active,
  characters: [...presetCharacters, ...(kept.custom ? [customNamed(kept.custom)] : [])],
});
const keysOf = (kept: Kept) => ({ [tagKey]: kept.tag ?? null, [hiddenKey]: kept.hidden ?? null });
function keptOf(state: StoredCharacters, keys: Record<string, string | null>): Kept {
  const kept: Kept = { active: state.activeCharacterId };
  const custom = state.characters.find((character) => character.id === "custom");
  if (custom) kept.custom = custom.name;
  if (keys[tagKey]) kept.tag = keys[tagKey];
  if (keys[hiddenKey]) kept.hidden = keys[hiddenKey];
  return kept;
}
const keptHere = () =>
  keptOf(JSON.parse(localStorage.getItem(charactersKey)!).state, {
    [tagKey]: localStorage.getItem(tagKey),
    [hiddenKey]: localStorage.getItem(hiddenKey),
  });

type User = Record<string, unknown>;
interface Before {
  owner?: string;
  main?: string[];
  aside?: Record<string, string[]>;
}
interface After {
  shown: string[];
  owner: string;
  aside: Record<string, string[] | null>;
}

type Page = Awaited<ReturnType<typeof startPage>>;

const ways: Record<string, (user: User) => Promise<Page>> = {
  "restored at the window's start": async (user) => {
    localStorage.setItem("norvella_auth", JSON.stringify({ user, expiresAt: Date.now() + week }));
    const page = await startPage({ secret_store_get: { value: "tok-kept" } });
    await eventually(() => expect(page.signedIn()).toEqual(user));
    return page;
  },
  "with a pasted token": async (user) => {
    const page = await startPage({ [getSession]: reply(200, { user, session: {} }) });
    expect(await page.auth.loginWithManualToken("tok-pasted")).toBe(true);
    return page;
  },
};

async function startPage(commands: Record<string, FakeAnswer | FakeAnswer[]>) {
  installFakeBridge(window, {
    commands: {
      set_auth_token: { value: null },
      take_pending_deep_link: { value: null },
      "plugin:deep-link|get_current": { value: null },
      secret_store_get: { value: null },
      secret_store_set: { value: null },
      secret_store_delete: { value: null },
      ...commands,
    },
  });
  const auth = await restart(() => import("../../src/auth/useAuth"));
  const { useSignInState } = await import("../../src/auth/signInState");
  const { useConversationStore } = await import("../../src/stores/conversationStore");
  const { useCharacterStore } = await import("../../src/stores/characterStore");
  // What a screen of the signed-in driver would see at its first frame.
  const firstSeen: string[][] = [];
  const firstCharacters: Kept[] = [];
  useSignInState.subscribe((state, previous) => {
    if (!state.user || previous.user) return;
    firstSeen.push(useConversationStore.getState().conversations.map((c) => c.title));
    firstCharacters.push(
      keptOf(useCharacterStore.getState(), { [tagKey]: localStorage.getItem(tagKey), [hiddenKey]: localStorage.getItem(hiddenKey) }),
    );
  });
  auth.startAuth();
  await eventually(() => expect(useSignInState.getState().isInitialized).toBe(true));
  return {
    auth,
    firstSeen,
    firstCharacters,
    signedIn: () => useSignInState.getState().user,
    conversations: () => useConversationStore.getState().conversations,
  };
}

beforeEach(() => {
  localStorage.clear();
  for (const level of ["debug", "info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const cases: [string, Before, User, After][] = [
  [
    "history stored before accounts were told apart stays with the first account that signs in",
    { main: ["Stint"] },
    alice,
    { shown: ["Stint"], owner: "alice-id", aside: { "alice-id": null } },
  ],
  [
    "the account signed in last finds its history as it left it",
    { owner: "alice-id", main: ["Stint", "Quali"] },
    alice,
    { shown: ["Stint", "Quali"], owner: "alice-id", aside: { "alice-id": null } },
  ],
  [
    "another account sees none of it: it is set aside under the first account's id",
    { owner: "alice-id", main: ["Stint", "Quali"] },
    bob,
    { shown: [], owner: "bob-id", aside: { "alice-id": ["Stint", "Quali"], "bob-id": null } },
  ],
  [
    "an account that signs in again gets its own history back, and the other's is set aside",
    { owner: "bob-id", main: ["Bob's race"], aside: { "alice-id": ["Stint"] } },
    alice,
    { shown: ["Stint"], owner: "alice-id", aside: { "alice-id": null, "bob-id": ["Bob's race"] } },
  ],
  [
    "an account the server gave no id is told apart by its e-mail address",
    { owner: "alice-id", main: ["Stint"], aside: { "carol@example.com": ["Carol's race"] } },
    carol,
    { shown: ["Carol's race"], owner: "carol@example.com", aside: { "alice-id": ["Stint"], "carol@example.com": null } },
  ],
];

describe.each(Object.keys(ways))("signing in %s", (way) => {
  it.each(cases)("%s", async (_, before, user, after) => {
    if (before.owner) localStorage.setItem(ownerKey, before.owner);
    if (before.main) seed(mainKey, history(...before.main), 0);
    for (const [account, titles] of Object.entries(before.aside ?? {})) seed(asideKey(account), history(...titles), 0);

    const page = await ways[way](user);

    expect(page.conversations().map((c) => c.title)).toEqual(after.shown);
    expect(page.firstSeen).toEqual([after.shown]);
    expect(titlesOf(stored(mainKey)?.state as never) ?? []).toEqual(after.shown);
    expect(localStorage.getItem(ownerKey)).toBe(after.owner);
    for (const [account, titles] of Object.entries(after.aside))
      expect(titlesOf(stored(asideKey(account))?.state as never)).toEqual(titles);
  });
});

const alicesOwn: Kept = { custom: "Alice's engineer", active: "custom", tag: 'W/"5"' };
const bobsOwn: Kept = { active: "flint", tag: 'W/"9"', hidden: "1" };
interface CharactersBefore {
  owner?: string;
  main: Kept;
  aside?: Record<string, Kept>;
}
interface CharactersAfter {
  shown: Kept;
  owner: string;
  aside: Record<string, Kept | null>;
}
const charactersCases: [string, CharactersBefore, User, CharactersAfter][] = [
  [
    "characters kept before accounts were told apart stay with the first account that signs in",
    { main: alicesOwn },
    alice,
    { shown: alicesOwn, owner: "alice-id", aside: { "alice-id": null } },
  ],
  [
    "another account gets the presets, the default selection and no entity tag: the first account's are set aside",
    { owner: "alice-id", main: alicesOwn },
    bob,
    { shown: { active: "vector" }, owner: "bob-id", aside: { "alice-id": alicesOwn, "bob-id": null } },
  ],
  [
    "an account that signs in again gets its own custom character, selection, tag and hidden flag back",
    { owner: "bob-id", main: bobsOwn, aside: { "alice-id": alicesOwn } },
    alice,
    { shown: alicesOwn, owner: "alice-id", aside: { "alice-id": null, "bob-id": bobsOwn } },
  ],
];

describe.each(Object.keys(ways))("characters, signing in %s", (way) => {
  it.each(charactersCases)("%s", async (_, before, user, after) => {
    if (before.owner) localStorage.setItem(charactersOwnerKey, before.owner);
    seed(charactersKey, charactersOf(before.main), 4);
    for (const [key, value] of Object.entries(keysOf(before.main))) if (value) localStorage.setItem(key, value);
    for (const [account, kept] of Object.entries(before.aside ?? {}))
      localStorage.setItem(charactersAsideKey(account), JSON.stringify({ state: charactersOf(kept), version: 4, keys: keysOf(kept) }));

    const page = await ways[way](user);

    expect(page.firstCharacters).toEqual([after.shown]);
    await eventually(() => expect(keptHere()).toEqual(after.shown));
    expect(localStorage.getItem(charactersOwnerKey)).toBe(after.owner);
    for (const [account, kept] of Object.entries(after.aside)) {
      const aside = JSON.parse(localStorage.getItem(charactersAsideKey(account)) ?? "null");
      expect(aside && keptOf(aside.state, aside.keys)).toEqual(kept);
    }
  });
});

it("one account after another on the same page: each sees and keeps only its own conversations", async () => {
  const page = await startPage({
    [getSession]: [reply(200, { user: alice, session: {} }), reply(200, { user: bob, session: {} }), reply(200, { user: alice, session: {} })],
    clear_auth_token: { value: null },
    [`http_request POST ${server}/api/auth/sign-out`]: reply(200, {}),
  });
  const { useConversationStore } = await import("../../src/stores/conversationStore");
  const say = (text: string) => {
    const store = useConversationStore.getState();
    if (!store.currentConversation) store.createNewConversation();
    useConversationStore.getState().addMessage({ id: text, role: "user", channel: "general", content: text, timestamp: 1 });
  };
  const said = () => page.conversations().flatMap((c) => c.messages.map((m) => m.content));

  expect(await page.auth.loginWithManualToken("tok-alice")).toBe(true);
  say("Alice: box this lap?");
  await page.auth.logout();
  expect(await page.auth.loginWithManualToken("tok-bob")).toBe(true);
  expect(said()).toEqual([]);
  say("Bob: tyres?");
  await page.auth.logout();
  expect(await page.auth.loginWithManualToken("tok-alice")).toBe(true);
  expect(said()).toEqual(["Alice: box this lap?"]);
  expect(JSON.stringify(stored(mainKey))).not.toContain("Bob");
  expect(JSON.stringify(stored(asideKey("bob-id")))).toContain("Bob: tyres?");
});
