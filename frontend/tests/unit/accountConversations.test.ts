// @vitest-environment jsdom
// The chat history belongs to the account that made it: whichever way a
// driver signs in (a sign-in restored at the window's start, a pasted
// token), the conversation store then holds that account's history and no
// other's, the other account's history set aside under its id until it
// signs in again.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { restart, seed, stored } from "../support/storage";
import { eventually } from "../support/eventually";

const server = "https://api.norvella.app";
const getSession = `http_request GET ${server}/api/auth/get-session`;
const week = 7 * 24 * 3_600_000;
const mainKey = "norvella-conversations";
const ownerKey = "norvella-conversations:owner";
const asideKey = (account: string) => `norvella-conversations:account:${account}`;

const alice = { id: "alice-id", email: "alice@example.com", name: "Alice" };
const bob = { id: "bob-id", email: "bob@example.com", name: "Bob" };
const carol = { email: "carol@example.com", name: "Carol" }; // a server that gave no id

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
  // What a screen of the signed-in driver would see at its first frame.
  const firstSeen: string[][] = [];
  useSignInState.subscribe((state, previous) => {
    if (state.user && !previous.user) firstSeen.push(useConversationStore.getState().conversations.map((c) => c.title));
  });
  auth.startAuth();
  await eventually(() => expect(useSignInState.getState().isInitialized).toBe(true));
  return {
    auth,
    firstSeen,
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
