// @vitest-environment jsdom
// What a long race costs local storage: the characters the conversation store
// writes under its key during one lap, at lap 10 and at lap 500 of a
// synthetic race of 20 s laps, beside the baseline from the same run: the
// whole stored state written at every change of the store, as it used to be.
// Each lap has a lap recap of about a kilobyte and two short callouts on the
// live channel, and every fifth lap a typed question whose answer streams in
// twenty pieces while a tool runs. Lap 100 shows where the stored form stops
// growing (the key keeps between 25 and 50 of the newest messages). Figures
// print as a table.
// Run: cd frontend && npm run bench
import "fake-indexeddb/auto";
import { afterAll, beforeAll, bench, describe, vi } from "vitest";
import type { ConversationMessage } from "../src/stores/conversationStore";

// The page logger writes to the console; here that would be the cost measured.
for (const level of ["debug", "info", "warn", "error"] as const) console[level] = () => {};

const lapMs = 20_000;
const key = "norvella-conversations";

// Characters handed to local storage under the store's key.
let written = 0;
const original = Storage.prototype.setItem;
Storage.prototype.setItem = function (this: Storage, name: string, value: string) {
  if (name === key) written += name.length + value.length;
  original.call(this, name, value);
};

let sequence = 0;
const message = (role: ConversationMessage["role"], channel: ConversationMessage["channel"], content: string): ConversationMessage => ({
  id: `m${sequence++}`,
  role,
  channel,
  content,
  timestamp: Date.now(),
  ...(channel === "live_coaching" ? { coachingEventType: "lap_recap", coachingPriority: "normal", characterId: "vector" } : {}),
});
const recap = (lap: number) =>
  `**Lap ${lap}** 2:18.4 (+0.3). Sector 2 lost two tenths at Pouhon: you lifted early and coasted. `.repeat(10).slice(0, 1000);

type Store = Awaited<ReturnType<typeof loadStore>>;
async function loadStore() {
  const { useConversationStore } = await import("../src/stores/conversationStore");
  useConversationStore.getState().createNewConversation();
  return useConversationStore;
}

// Lets the archive's IndexedDB work and the coalesced writes of `ms` of race time run.
async function raceTime(ms: number) {
  for (let step = 0; step < ms; step += 250) {
    await vi.advanceTimersByTimeAsync(250);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

async function driveLap(store: Store, lap: number) {
  const state = () => store.getState();
  state().addMessage(message("assistant", "live_coaching", recap(lap)));
  await raceTime(5000);
  state().addMessage(message("assistant", "live_coaching", "Brake at the 100 board into Bus Stop."));
  await raceTime(5000);
  if (lap % 5 === 0) {
    state().addMessage(message("user", "general", "How are my tyres holding up?"));
    const answer = message("assistant", "general", "");
    state().addMessage({ ...answer, isThinking: true });
    state().setIsStreaming(true);
    state().addExecutingTool("t", "get_tire_data");
    for (let piece = 0; piece < 20; piece++) {
      state().appendStreamingContent("The fronts are at 92 °C and wearing evenly. ");
      await raceTime(250);
    }
    state().completeExecutingTool("t", true, {});
    state().updateMessage(answer.id, { content: state().streamingContent, isThinking: false });
    state().setIsStreaming(false);
    state().clearStreamingContent();
    state().clearExecutingTools();
  }
  state().addMessage(message("assistant", "live_coaching", "Good exit from La Source, keep it up."));
  await raceTime(lapMs - 10_000 - (lap % 5 === 0 ? 5000 : 0));
}

// The old form: every change of the store wrote its whole stored state.
function baselineWrites(store: Store): { count: number; stop(): void } {
  const counter = { count: 0, stop: () => {} };
  counter.stop = store.subscribe((state) => {
    const text = JSON.stringify({ state: { conversations: state.conversations, currentConversation: state.currentConversation }, version: 0 });
    counter.count += key.length + text.length;
  });
  return counter;
}

const figures: { lap: number; form: string; characters: number }[] = [];

beforeAll(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date", "performance"] });
  const store = await loadStore();
  for (let lap = 1; lap <= 500; lap++) {
    const measured = lap === 10 || lap === 100 || lap === 500;
    const baseline = measured ? baselineWrites(store) : null;
    written = 0;
    await driveLap(store, lap);
    if (baseline) {
      baseline.stop();
      figures.push({ lap, form: "now: changed stores, once a second, older messages archived", characters: written });
      figures.push({ lap, form: "baseline: the whole state at every change", characters: baseline.count });
    }
  }
  vi.useRealTimers();
  const lines = figures.map(({ lap, form, characters }) => `lap ${String(lap).padStart(3)}  ${String(characters).padStart(12)}  ${form}`);
  const ratios = [10, 100, 500].map((lap) => {
    const [now, old] = figures.filter((figure) => figure.lap === lap);
    return `lap ${lap}: ${(now.characters / old.characters).toFixed(4)} of the baseline`;
  });
  process.stdout.write(`\nCharacters written to local storage in one lap\n${lines.join("\n")}\n${ratios.join("\n")}\n\n`);
}, 600_000);

afterAll(() => {
  Storage.prototype.setItem = original;
});

// The race itself is the measurement; its timing only says how long the run took.
describe("a synthetic race of 500 laps", () => {
  bench("ran before this line; the figures are above", () => {}, { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 });
});
