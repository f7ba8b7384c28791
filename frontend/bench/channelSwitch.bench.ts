// How long the window is held when the driver opens the Live Coaching
// channel of a long race: the time from the click on "Live Coaching" to the
// next drawn frame, in the built page in Debian's Chromium, with 100, 1,000
// and 10,000 callouts of 300 characters beside the same channel with 10
// (the baseline, from the same run). Each figure is the median of nine
// switches; the table prints before vitest's own timings of a switch there
// and back.
// Run: cd frontend && npm run bench
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build, type PreviewServer, preview } from "vite";
import { afterAll, beforeAll, bench, describe } from "vitest";
import { launchChromium, pageWithBridge } from "../tests/browser/chromium";
import { shippedContentSecurityPolicy } from "../tests/browser/servePage";

const sizes = [10, 100, 1000, 10000];
const store = (command: string) => `plugin:activity-store|${command}`;
const nativeSide = {
  commands: {
    session_db_init: { value: null },
    set_auth_token: { value: null },
    [store("daemon_is_running")]: { value: true },
    [store("daemon_get_status")]: { value: { running: true, pid: 7, executablePath: "/opt/kerbwise/telvane" } },
    [store("activity_is_detector")]: { value: true },
  },
};

function raceConversation(callouts: number) {
  const start = Date.now() - callouts * 20_000;
  const messages = Array.from({ length: callouts }, (_, n) => ({
    id: `c${n}`,
    role: "assistant",
    channel: "live_coaching",
    content: `**Lap ${n + 1}**: sector 2 lost two tenths at Pouhon, you lifted early and coasted to the apex. `.repeat(4).slice(0, 300),
    timestamp: start + n * 20_000,
    coachingEventType: n % 3 === 0 ? "lap_recap" : "braking_point",
    characterId: "vector",
  }));
  messages.push({ id: "q", role: "user", channel: "general", content: "How are the tyres?", timestamp: Date.now() } as (typeof messages)[number]);
  const conversation = { id: `race-${callouts}`, title: "Chat - race", messages, createdAt: start, updatedAt: Date.now() };
  return { state: { conversations: [conversation], currentConversation: conversation }, version: 0 };
}

// Clicks a channel button and resolves with the milliseconds until the frame after it is drawn.
function switchTo(page: Page, label: string): Promise<number> {
  return page.evaluate(
    (label) =>
      new Promise<number>((resolve) => {
        const button = [...document.querySelectorAll("button")].find((candidate) => candidate.textContent?.includes(label))!;
        const clicked = performance.now();
        button.click();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - clicked), 0));
      }),
    label,
  );
}

let outDir: string;
let server: PreviewServer;
let browser: Browser;
const pages = new Map<number, Page>();
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "kerbwise-bench-page-"));
  await build({ logLevel: "warn", build: { outDir, emptyOutDir: true } });
  server = await preview({
    logLevel: "warn",
    build: { outDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: false, headers: { "Content-Security-Policy": shippedContentSecurityPolicy() } },
  });
  const address = server.httpServer.address();
  if (!address || typeof address === "string") throw new Error("the page server has no port");
  browser = await launchChromium();
  const figures: string[] = [];
  const medians = new Map<number, number>();
  for (const size of sizes) {
    const { page } = await pageWithBridge(browser, nativeSide);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`http://127.0.0.1:${address.port}/`);
    // Stored as the page stores a long race: the newest messages under the
    // key, the older ones in chunks in its IndexedDB.
    await page.evaluate(
      async ({ auth, stored }) => {
        const conversation = stored.state.currentConversation;
        const older = conversation.messages.slice(0, -25);
        const newest = conversation.messages.slice(-25);
        const database = await new Promise<IDBDatabase>((resolve, reject) => {
          const request = indexedDB.open("norvella-conversations:archive", 1);
          request.onupgradeneeded = () => request.result.createObjectStore("chunks", { keyPath: ["list", "index"] });
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        const transaction = database.transaction("chunks", "readwrite");
        for (let index = 0; index * 25 < older.length; index++)
          transaction.objectStore("chunks").put({ list: conversation.id, index, items: older.slice(index * 25, index * 25 + 25) });
        await new Promise((resolve) => (transaction.oncomplete = resolve));
        database.close();
        const underKey = { ...conversation, messages: newest };
        localStorage.setItem("norvella_auth", JSON.stringify(auth));
        localStorage.setItem("norvella-conversations", JSON.stringify({ state: { conversations: [underKey], currentConversation: underKey }, version: 0 }));
      },
      { auth: { user: { email: "driver@example.com" }, token: "tok", expiresAt: Date.now() + 3_600_000 }, stored: raceConversation(size) },
    );
    await page.reload();
    await page.waitForFunction((size) => document.querySelector("[data-chat-panel] button:nth-child(2) [data-count]")?.textContent === String(size), size);
    const times: number[] = [];
    for (let round = 0; round < 9; round++) {
      times.push(await switchTo(page, "Live Coaching"));
      await switchTo(page, "General");
    }
    medians.set(size, median(times));
    pages.set(size, page);
  }
  for (const size of sizes) {
    const time = medians.get(size)!;
    figures.push(`${String(size).padStart(6)} callouts  ${time.toFixed(1).padStart(8)} ms  ${(time / medians.get(10)!).toFixed(2)} × the 10-callout channel`);
  }
  process.stdout.write(`\nLive Coaching opened: click to the next frame (median of 9)\n${figures.join("\n")}\n\n`);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((resolve) => (server ? server.httpServer.close(() => resolve()) : resolve()));
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe("Live Coaching opened and left again", () => {
  for (const size of sizes)
    bench(
      `${size} callouts${size === 10 ? " (baseline)" : ""}`,
      async () => {
        const page = pages.get(size)!;
        await switchTo(page, "Live Coaching");
        await switchTo(page, "General");
      },
      { iterations: 5, time: 0 },
    );
});
