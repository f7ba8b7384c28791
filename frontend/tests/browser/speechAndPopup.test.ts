// Speech output in Chromium (a synthesised reply, decoded and played, paused
// by a barge-in and resumed), and the popup flow across two pages: the
// main window's hook sends, the real popup page shows, drops and hides.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeBridgeControl, FakeBridgeScript } from "../support/fakeBridge";
import { bridgedPage, fakeMedia, harnessUrl, launchChromium, newProfile, pageUrl, relayEvents } from "./chromium";

const reply = Array.from(readFileSync(resolve(import.meta.dirname, "../fixtures/engineer-reply.mp3")));
const wav = [82, 73, 70, 70, 36, 0, 0, 0, 87, 65, 86, 69];

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(fakeMedia);
});
afterAll(async () => {
  await browser?.close();
});

const mainWindow = (commands: FakeBridgeScript["commands"] = {}): FakeBridgeScript => ({
  label: "main",
  commands: {
    text_to_speech: { value: reply },
    start_recording: { value: null },
    stop_recording: { value: wav },
    transcribe_audio: { value: { text: "how are my tyres" } },
    "plugin:global-shortcut|is_registered": { value: false },
    "plugin:global-shortcut|register": { value: null },
    "plugin:global-shortcut|unregister": { value: null },
    "plugin:window|get_all_windows": { value: ["main", "popup"] },
    "plugin:window|show": { value: null },
    "plugin:window|hide": { value: null },
    ...commands,
  },
});

// Console lines of the pipeline debug log, without their time of day.
function debugLines(page: Page): string[] {
  const lines: string[] = [];
  page.on("console", (message) => lines.push(message.text().replace(/^\[\d\d:\d\d:\d\d\.\d{3}\] /, "")));
  return lines;
}

async function harness(context: BrowserContext, script: FakeBridgeScript, before?: () => void): Promise<{ page: Page; lines: string[] }> {
  const page = await bridgedPage(context, script);
  await page.addInitScript(() => localStorage.setItem("DEBUG_NORVELLA", "true"));
  if (before) await page.addInitScript(before);
  const lines = debugLines(page);
  await page.goto(harnessUrl());
  await page.waitForFunction(() => window.__harness !== undefined);
  return { page, lines };
}

const waitForLine = (lines: string[], part: string, timeout = 60_000) =>
  expect.poll(() => lines.find((line) => line.includes(part)), { timeout }).toBeDefined();
const heard = (page: Page) => page.evaluate(() => window.__harness!.heard);
const emitted = (page: Page, event: string) =>
  page.evaluate((name) => (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.emitted.filter((e) => e.event === name).length, event);
const pausedAt = (lines: string[]) => lines.find((line) => line.includes("Barge-in: pausing TTS at"))?.match(/at (\d+\.\d\d)s/)?.[1];

describe("speech output", () => {
  it("plays the reply; a barge-in pauses it, a short press resumes it where it stopped, and its end is told once", async () => {
    const context = await newProfile(browser);
    const { page, lines } = await harness(context, mainWindow());
    await page.evaluate(() => window.__harness!.voice.playAudio("Box this lap."));
    await waitForLine(lines, "TTS_PLAYING");
    expect(lines.some((line) => line.includes("Audio received: 20376 bytes"))).toBe(true);
    expect(lines.find((line) => line.includes("TTS_READY"))).toContain("[PIPELINE] [2] TTS_READY");
    await page.waitForTimeout(1_200);

    // A press of 150 ms, timed in the page: a round trip of the test's own
    // between press and release can take longer than the 300 ms that make it
    // a question when the machine is busy.
    await page.evaluate(async () => {
      const voice = window.__harness!.voice;
      void voice.startRecording();
      await new Promise((resolve) => setTimeout(resolve, 150));
      await voice.stopRecording();
    });
    await waitForLine(lines, "Barge-in: pausing TTS at");
    await waitForLine(lines, "Resuming TTS from");
    const paused = pausedAt(lines)!;
    expect(Number(paused)).toBeGreaterThan(1.1);
    expect(lines.find((line) => line.includes("Resuming TTS from"))).toContain(`from ${paused}s`);
    expect(await page.textContent("[data-harness]")).toBe("speaking");

    // The rest of the 5 s reply plays out.
    await waitForLine(lines, "TTS_COMPLETE");
    expect(await page.textContent("[data-harness]")).toBe("idle");
    expect(await heard(page)).toEqual(["speech end"]);
    expect(await emitted(page, "popup:speech-ended")).toBe(1);
    await context.close();
  });

  it("a spoken question after the barge-in drops the paused reply without announcing its end", async () => {
    const context = await newProfile(browser);
    const { page, lines } = await harness(context, mainWindow());
    await page.evaluate(() => window.__harness!.voice.playAudio("Box this lap."));
    await waitForLine(lines, "TTS_PLAYING");
    await page.waitForTimeout(500);
    await page.evaluate(() => window.__harness!.voice.startRecording());
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => window.__harness!.voice.stopRecording())).toBe("how are my tyres");
    await page.waitForTimeout(5_000);
    expect(lines.some((line) => line.includes("TTS_COMPLETE") || line.includes("Resuming TTS"))).toBe(false);
    expect(await heard(page)).toEqual(["text how are my tyres"]);
    expect(await emitted(page, "popup:speech-ended")).toBe(0);
    await context.close();
  });

  it("a synthesis failure is an error and nothing plays", async () => {
    const context = await newProfile(browser);
    const { page } = await harness(context, mainWindow({ text_to_speech: { error: "TTS failed: 503" } }));
    await page.evaluate(() => window.__harness!.voice.playAudio("Box this lap."));
    expect(await heard(page)).toEqual(["error TTS failed: 503"]);
    expect(await page.textContent("[data-harness]")).toBe("error");
    expect(await emitted(page, "popup:speech-ended")).toBe(0);
    await context.close();
  });
});

describe("the voice hooks' end", () => {
  // Every audio context the page opens, to see that each is closed.
  const trackAudioContexts = () => {
    const opened: AudioContext[] = [];
    Object.defineProperty(window, "__audioContexts", { value: opened });
    const Native = window.AudioContext;
    window.AudioContext = class extends Native {
      constructor(options?: AudioContextOptions) {
        super(options);
        opened.push(this);
      }
    };
  };
  const contextStates = (page: Page) => page.evaluate(() => (window as unknown as { __audioContexts: AudioContext[] }).__audioContexts.map((context) => context.state));
  const calls = (page: Page, name: string) =>
    page.evaluate((command) => (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.calls.filter((call) => call.name === command).length, name);

  it("ends a recording and leaves the pipeline at rest; the hooks mounted again record", async () => {
    const context = await newProfile(browser);
    const { page } = await harness(context, mainWindow());
    await page.evaluate(() => window.__harness!.voice.startRecording());
    expect(await page.evaluate(() => window.__harness!.voiceStore())).toMatchObject({ state: "listening", isRecording: true });
    await page.evaluate(() => window.__harness!.mount(false));
    await expect.poll(() => calls(page, "stop_recording")).toBe(1);
    expect(await page.evaluate(() => window.__harness!.voiceStore())).toEqual({ state: "idle", isRecording: false, audioLevel: 0, lastTranscription: null });

    await page.evaluate(() => window.__harness!.mount(true));
    await page.evaluate(() => window.__harness!.voice.startRecording());
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => window.__harness!.voice.stopRecording())).toBe("how are my tyres");
    expect(await calls(page, "start_recording")).toBe(2);
    await context.close();
  });

  it("a reply still being synthesised when they end is never played, and every audio context they opened is closed", async () => {
    const context = await newProfile(browser);
    const synthesised = [{ value: reply }, { value: reply, delayMs: 800 }];
    const { page, lines } = await harness(context, mainWindow({ text_to_speech: synthesised }), trackAudioContexts);
    await page.evaluate(() => window.__harness!.voice.playAudio("Box this lap."));
    await waitForLine(lines, "TTS_PLAYING");
    await page.evaluate(() => window.__harness!.voice.startRecording());
    void page.evaluate(() => window.__harness!.voice.playAudio("And the next one."));
    await waitForLine(lines, "Generating speech: And the next one.");
    await page.evaluate(() => window.__harness!.mount(false));
    await expect.poll(() => calls(page, "stop_recording")).toBe(1);
    await page.waitForTimeout(1_500);
    expect(lines.filter((line) => line.includes("TTS_PLAYING"))).toHaveLength(1);
    expect(lines.filter((line) => line.includes("Audio received"))).toHaveLength(1);
    // The reply's context and the beeps' one, both closed.
    const states = await contextStates(page);
    expect(states.length).toBeGreaterThanOrEqual(2);
    expect(states.every((state) => state === "closed")).toBe(true);
    expect(await page.evaluate(() => window.__harness!.voiceStore().state)).toBe("idle");
    await context.close();
  });
});

describe("popup window across two pages", () => {
  const popupWindow: FakeBridgeScript = {
    label: "popup",
    commands: {
      "plugin:window|show": { value: null },
      "plugin:window|hide": { value: null },
      "plugin:window|set_position": { value: null },
      "plugin:window|outer_position": { value: { x: 50, y: 50 } },
    },
  };
  const windowCalls = (page: Page) =>
    page.evaluate(() =>
      (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.calls
        .filter((call) => call.name.startsWith("plugin:window|") && call.name !== "plugin:window|get_all_windows")
        .map((call) => [call.name.slice("plugin:window|".length), call.args]),
    );

  // The two windows of one profile, their events relayed, the popup's page shown.
  const mainAndPopup = async () => {
    const context = await newProfile(browser);
    await context.route(/fonts\.(googleapis|gstatic)\.com/, (route) => route.abort());
    const windows: Record<string, Page> = {};
    await relayEvents(context, windows);
    const { page: main } = await harness(context, mainWindow());
    const popup = await bridgedPage(context, popupWindow);
    Object.assign(windows, { main, popup });
    await popup.goto(new URL("popup.html", pageUrl()).toString());
    await popup.waitForSelector("[data-shell=popup]", { state: "attached" });
    return { context, main, popup };
  };

  it("shows the main window's messages as cards, drops them by time and at the end of speech, and hides when empty", async () => {
    const { context, main, popup } = await mainAndPopup();

    await main.evaluate(() =>
      window.__harness!.popup.showMessage("Yellow flag in sector 2. Lift and hold position.", {
        priority: "high",
        autoDismissMs: 1_500,
        characterName: "Vector",
        runtimeMeta: { modelProvider: "cloud", modelId: "gpt-5-mini", allowProactiveCoaching: false },
      }),
    );
    await main.evaluate(() => window.__harness!.popup.showMessage("Consider short-shifting out of the hairpin.", { priority: "low", autoDismissMs: 0 }));
    await main.evaluate(() =>
      window.__harness!.popup.showMessage("", {
        compactPreview: true,
        dismissOnSpeechEnd: false,
        autoDismissMs: 0,
        richContent: [{ type: "alert", variant: "info", title: "Gap", message: "P3 is 1.2 s behind" }],
      }),
    );
    await popup.waitForSelector("[data-popup-card] >> nth=2");
    await popup.waitForTimeout(300); // the cards' slide-in
    const cards = await popup.$$eval("[data-popup-card]", (found) => found.map((card) => (card as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
    expect(cards).toEqual([
      "VECTOR URGENT Yellow flag in sector 2. Lift and hold position. CLOUD gpt-5-mini P-Off HV-On",
      "ENGINEER TIP Consider short-shifting out of the hairpin.",
      "ENGINEER INFO Gap P3 is 1.2 s behind Expand",
    ]);
    // Inside the page's 12 px margin, one above the other.
    const boxes = await popup.$$eval("[data-popup-card]", (found) => found.map((card) => card.getBoundingClientRect().toJSON()));
    expect(boxes.map((box) => [box.width, box.y])).toEqual([
      [300, 12],
      [300, boxes[0].bottom + 8],
      [300, boxes[1].bottom + 8],
    ]);
    if (process.env.KERBWISE_SCREENSHOT_DIR) await popup.screenshot({ path: resolve(process.env.KERBWISE_SCREENSHOT_DIR, "popup-cards.png") });

    // Dragging the header moves the window by the mouse's way.
    const handle = (await popup.$("[data-popup-card] >> nth=0 >> [data-drag-handle]"))!;
    const box = (await handle.boundingBox())!;
    await popup.mouse.move(box.x + 10, box.y + 5);
    await popup.mouse.down();
    await popup.mouse.move(box.x + 40, box.y + 25);
    await popup.mouse.up();
    await expect.poll(() => windowCalls(popup)).toContainEqual(["set_position", { label: "popup", x: 80, y: 70 }]);

    // The urgent card times out; the end of speech drops the tip; the compact card stays.
    await popup.waitForSelector("[data-priority=high]", { state: "detached", timeout: 30_000 });
    await main.evaluate(() => window.__harness!.voice.playAudio("Box this lap."));
    await main.waitForTimeout(300);
    await main.evaluate(() => window.__harness!.voice.stopAudio());
    await popup.waitForSelector("[data-priority=low]", { state: "detached", timeout: 30_000 });
    await popup.click("text=Expand");
    expect(await popup.textContent("[data-popup-card]")).toContain("Collapse");
    await popup.click("[aria-label=Close]");
    await popup.waitForSelector("[data-popup-card]", { state: "detached" });

    const calls = await windowCalls(popup);
    expect(calls.filter(([name]) => name === "show").length).toBe(3);
    expect(calls[calls.length - 1]).toEqual(["hide", { label: "popup" }]);
    expect((await windowCalls(main)).filter(([name]) => name === "show")).toEqual(Array(3).fill(["show", { label: "popup" }]));
    await context.close();
  });

  it("draws each card's rich blocks with the shared renderer, so a reply that is only a block is no empty card", async () => {
    const { context, main, popup } = await mainAndPopup();

    const cards: [string, unknown[]][] = [
      ["lapTime", [{ id: "b1", type: "lapTime", time: 92.456, lapNumber: 5, delta: -0.5, isPersonalBest: true }]],
      ["table", [{ id: "b2", type: "table", headers: ["Lap", "Time"], rows: [["11", "1:58.412"], ["12", "1:58.377"]] }]],
      ["driverCard", [{ id: "b3", type: "driverCard", name: "Jordan Vale", position: 3, iRating: 2500, safetyRating: "A 3.50" }]],
    ];
    for (const [, richContent] of cards)
      await main.evaluate((blocks) => window.__harness!.popup.showMessage("", { autoDismissMs: 0, richContent: blocks as never }), richContent);
    await popup.waitForSelector("[data-popup-card] >> nth=2");
    await popup.waitForTimeout(300); // the cards' slide-in
    const texts = await popup.$$eval("[data-popup-card]", (found) => found.map((card) => (card as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
    expect(texts).toEqual([
      expect.stringMatching(/Lap 5 1:32\.456 -0\.500/),
      expect.stringMatching(/Lap Time 11 1:58\.412 12 1:58\.377/),
      expect.stringMatching(/Jordan Vale/),
    ]);
    expect(await popup.$$eval("[data-popup-card] [data-lap-time]", (found) => found.length)).toBe(1);
    expect(await popup.$$eval("[data-popup-card] table td", (found) => found.length)).toBe(4);
    if (process.env.KERBWISE_SCREENSHOT_DIR) await popup.screenshot({ path: resolve(process.env.KERBWISE_SCREENSHOT_DIR, "popup-rich-cards.png") });
    await context.close();
  });
});
