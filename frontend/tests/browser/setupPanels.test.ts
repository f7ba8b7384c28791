// The set-up tabs in the built page against the fake bridge, with Chromium's
// stand-in microphone: the Settings tab (key and button capture, speech-model
// downloads with their progress, the microphone test), the Characters tab
// (selection and custom character sent to the server) and the Coaching tab.
import { resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeAnswer, FakeBridgeControl, FakeBridgeScript } from "../support/fakeBridge";
import { bridgeCalls, fakeMedia, launchChromium, pageUrl, pageWithBridge } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(fakeMedia);
});
afterAll(async () => {
  await browser?.close();
});

const charactersUrl = "https://api.norvella.app/api/kw/characters";
const store = (command: string) => `plugin:activity-store|${command}`;
const model = (name: string, size: string, downloaded = false) => ({ name, size, downloaded, path: downloaded ? `/m/ggml-${name}.bin` : null });
const notDownloaded = [model("tiny", "75 MB"), model("base", "142 MB"), model("small", "466 MB"), model("medium", "1.5 GB"), model("large", "3.1 GB")];

function nativeSide(commands: Record<string, FakeAnswer | FakeAnswer[]> = {}): FakeBridgeScript {
  return {
    commands: {
      session_db_init: { value: null },
      [store("daemon_is_running")]: { value: true },
      [store("daemon_get_status")]: { value: { running: true, pid: 1, executablePath: "/x" } },
      [store("activity_is_detector")]: { value: true },
      set_auth_token: { value: null },
      secret_store_get: { value: "tok-panels" },
      [`plugin:http|fetch GET ${charactersUrl}`]: { value: { status: 200, url: charactersUrl, headers: {}, body: '{"characters":[]}' } },
      [`plugin:http|fetch POST ${charactersUrl}`]: { value: { status: 200, url: charactersUrl, headers: {}, body: "{}" } },
      list_whisper_models: { value: notDownloaded },
      ...commands,
    },
  };
}

// Opens the data panel on that tab, as the driver does from the top bar.
async function showTab(page: Page, tab: string): Promise<void> {
  if ((await page.locator("[data-data-panel]").count()) === 0) await page.getByRole("button", { name: "Open panel" }).click();
  await page.locator(`[data-tab=${tab}]`).click();
  await page.locator(`[data-data-panel=${tab}] [data-panel]`).waitFor();
}

// Signed in, with these settings stored, on the given tab.
async function openTab(tab: string, script: FakeBridgeScript, settings: Record<string, unknown> = {}): Promise<{ context: BrowserContext; page: Page }> {
  const { context, page } = await pageWithBridge(browser, script);
  await context.addInitScript((stored) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("norvella_auth", JSON.stringify({ user: { email: "d@example.com" }, expiresAt: Date.now() + 86_400_000 }));
    if (Object.keys(stored).length) localStorage.setItem("norvella-settings", JSON.stringify({ state: { settings: stored }, version: 0 }));
  }, settings);
  await page.goto(pageUrl());
  await page.waitForSelector("[data-shell=main][data-view=main]");
  await showTab(page, tab);
  return { context, page };
}

const storedSettings = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem("norvella-settings") ?? "{}").state?.settings ?? {});
const deliver = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.deliver(e as string, p), [event, payload]);
const posted = async (page: Page) =>
  (await bridgeCalls(page)).filter((call) => call.args.method === "POST" && call.args.url === charactersUrl).map((call) => JSON.parse(call.args.body as string));

describe("settings tab", () => {
  it("captures push-to-talk keys as the key parser reads them", async () => {
    const { context, page } = await openTab("settings", nativeSide());
    await page.getByRole("button", { name: "Controls" }).click();
    const key = page.locator("[data-box=keyboard] [data-key]");
    expect(await key.textContent()).toBe("Ctrl+Shift+R");
    for (const [press, stored, shown] of [
      ["Space", "Space", "Space"],
      ["Shift", "Shift+ShiftLeft", "Shift+Shift"],
      ["Control+Shift+KeyR", "Ctrl+Shift+R", "Ctrl+Shift+R"],
      ["Alt+KeyK", "Alt+K", "Alt+K"],
    ]) {
      await page.getByRole("button", { name: "Custom Key..." }).click();
      await page.getByRole("button", { name: "Press any key..." }).waitFor();
      await page.keyboard.press(press);
      await page.getByRole("button", { name: "Custom Key..." }).waitFor();
      await expect.poll(async () => (await storedSettings(page)).pushToTalkKey).toBe(stored);
      expect(await key.textContent()).toBe(shown);
    }
    await page.getByRole("button", { name: "ControlLeft" }).click();
    expect(await key.textContent()).toBe("Control");
    await context.close();
  });

  it("binds a wheel button already held on the first frame of the scan", async () => {
    const { context, page } = await pageWithBridge(browser, nativeSide());
    await context.addInitScript(() => {
      const button = (pressed: boolean, value: number) => ({ pressed, value, touched: pressed });
      const wheel = { index: 1, id: "wheel", buttons: [button(false, 0), button(false, 0.2), button(false, 0), button(true, 1)] };
      navigator.getGamepads = () => [null, wheel as unknown as Gamepad];
      localStorage.setItem("norvella_auth", JSON.stringify({ user: {}, expiresAt: Date.now() + 86_400_000 }));
    });
    await page.goto(pageUrl());
    await page.waitForSelector("[data-shell=main][data-view=main]");
    await showTab(page, "settings");
    await page.getByRole("button", { name: "Controls" }).click();
    await page.getByRole("button", { name: "Bind Button" }).waitFor();
    // Clicked, then three frames: the render that starts the scan, its first frame, the render of the result.
    const shown = await page.evaluate(async () => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      Array.from(document.querySelectorAll("button")).find((b) => b.textContent === "Bind Button")!.click();
      for (let i = 0; i < 3; i++) await frame();
      return document.querySelector("[data-box=gamepad] [data-button]")!.textContent;
    });
    expect(shown).toBe("Btn 3");
    await expect.poll(async () => (await storedSettings(page)).pushToTalkGamepadButton).toEqual({ gamepadIndex: 1, buttonIndex: 3 });
    await page.getByRole("button", { name: "Clear" }).click();
    await page.locator("[data-box=gamepad] [data-button]", { hasText: "None" }).waitFor();
    await context.close();
  });

  it("downloads a speech model with the last event's progress, the other downloads disabled meanwhile", async () => {
    const { context, page } = await openTab(
      "settings",
      nativeSide({
        download_whisper_model: { value: "/m/ggml-tiny.bin", delayMs: 1500 },
      }),
      { sttProvider: "local", whisperModel: "base" },
    );
    const row = (name: string) => page.locator(`[data-model=${name}]`);
    const status = page.locator("[data-box=local-model-status]");
    await status.getByText("The base model is not downloaded: download it below").waitFor();
    await row("tiny").getByRole("button", { name: "Download" }).click();
    await deliver(page, "model-download-progress", { model: "tiny", downloaded_bytes: 10, total_bytes: 100, percent: 10, status: "Downloading... 10%" });
    await deliver(page, "model-download-progress", { model: "tiny", downloaded_bytes: 42, total_bytes: 100, percent: 42, status: "Downloading... 42%" });
    await row("tiny").getByText("42%").waitFor();
    for (const other of ["base", "small", "medium", "large"]) expect(await row(other).getByRole("button", { name: "Download" }).isDisabled()).toBe(true);
    // Done: the list is read again and the model chosen.
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("norvella-settings")!).state.settings.whisperModel === "tiny");
    const names = (await bridgeCalls(page)).map((call) => call.name);
    expect(names.lastIndexOf("list_whisper_models")).toBeGreaterThan(names.indexOf("download_whisper_model"));
    expect((await bridgeCalls(page)).find((call) => call.name === "download_whisper_model")?.args).toEqual({ modelName: "tiny" });
    expect(await row("base").getByRole("button", { name: "Download" }).isDisabled()).toBe(false);
    // The status follows the model now chosen.
    await status.getByText(/^The tiny model/).waitFor();
    await context.close();
  });

  it("a failed speech-model download says why in its row, and a new try clears it", async () => {
    const { context, page } = await openTab(
      "settings",
      nativeSide({
        download_whisper_model: [{ error: "Download failed with status: 404 Not Found", delayMs: 300 }, { value: "/m/ggml-small.bin", delayMs: 1500 }],
      }),
      { sttProvider: "local", whisperModel: "base" },
    );
    const row = page.locator("[data-model=small]");
    await row.getByRole("button", { name: "Download" }).click();
    await row.getByRole("alert").waitFor();
    expect(await row.getByRole("alert").textContent()).toBe("Download failed with status: 404 Not Found");
    expect(await page.locator("[data-model] [role=alert]").count()).toBe(1);
    await row.scrollIntoViewIfNeeded();
    if (process.env.KERBWISE_SCREENSHOT_DIR) await page.screenshot({ path: resolve(process.env.KERBWISE_SCREENSHOT_DIR, "model-download-failed.png") });
    await row.getByRole("button", { name: "Download" }).click();
    await row.getByRole("alert").waitFor({ state: "detached" });
    await context.close();
  });

  it("cloud recognition is set to Whisper; a local choice without a model list shows no model block", async () => {
    const { context, page } = await openTab("settings", nativeSide({ list_whisper_models: { error: "Could not find local data directory" } }), {
      sttProvider: "cloud",
      sttCloudProvider: "deepgram",
    });
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("norvella-settings")!).state.settings.sttCloudProvider === "whisper");
    await page.getByText("Not streaming. Sends the clip after you speak, then transcribes it in the cloud.").waitFor();
    await page.getByRole("button", { name: "Local (Whisper)" }).click();
    await page.waitForFunction(() =>
      (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.calls.some((call) => call.name === "list_whisper_models"),
    );
    expect(await page.locator("[data-box=whisper-models]").count()).toBe(0);
    await expect.poll(async () => (await storedSettings(page)).sttProvider).toBe("local");
    await context.close();
  });

  it("the microphone test shows the level of the microphone and keeps a recording to listen to", async () => {
    const { context, page } = await openTab("settings", nativeSide());
    await page.getByRole("button", { name: "Test Microphone" }).click();
    await page.waitForFunction(() => document.querySelectorAll("[data-box=mic-test] [data-lit=true]").length > 0, null, { timeout: 60000 });
    await page.getByRole("button", { name: "Stop Test" }).click();
    await page.getByRole("button", { name: "Listen to Recording" }).waitFor();
    const options = await page.locator("#settings-microphone option").allTextContents();
    expect(options.length).toBeGreaterThan(0);
    await context.close();
  });
  it("the microphone test leaves nothing open: Stop while the microphone opens, a failure after it opened, a recording that ends late", async () => {
    const { context, page } = await openTab("settings", nativeSide());
    // Every stream the page opens, every audio context and blob address, and
    // a microphone that opens slowly: while `holding`, only once the test lets it.
    await page.evaluate(() => {
      const seen = {
        tracks: [] as MediaStreamTrack[],
        contexts: [] as AudioContext[],
        urls: new Set<string>(),
        failContext: false,
        holding: true,
        letOpen: null as null | (() => void),
        handedOver: 0,
      };
      (window as unknown as { __seen: typeof seen }).__seen = seen;
      const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = async (constraints) => {
        const stream = await open(constraints);
        seen.tracks.push(...stream.getTracks());
        await new Promise((resolve) => (seen.holding ? (seen.letOpen = () => resolve(null)) : setTimeout(resolve, 800)));
        seen.handedOver++;
        return stream;
      };
      const Original = window.AudioContext;
      window.AudioContext = class extends Original {
        constructor(options?: AudioContextOptions) {
          if (seen.failContext) throw new Error("no audio context");
          super(options);
          seen.contexts.push(this);
        }
      };
      const create = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      URL.createObjectURL = (blob) => {
        const url = create(blob);
        seen.urls.add(url);
        return url;
      };
      URL.revokeObjectURL = (url) => {
        seen.urls.delete(url);
        revoke(url);
      };
    });
    const opened = () =>
      page.evaluate(() => {
        const seen = (window as unknown as { __seen: { tracks: MediaStreamTrack[]; contexts: AudioContext[]; urls: Set<string> } }).__seen;
        return {
          liveTracks: seen.tracks.filter((track) => track.readyState === "live").length,
          openContexts: seen.contexts.filter((audio) => audio.state !== "closed").length,
          urls: seen.urls.size,
        };
      });
    const startTest = () => page.getByRole("button", { name: "Test Microphone" }).click();
    const stopTest = () => page.getByRole("button", { name: "Stop Test" }).click();

    // Stop while the microphone is still opening: the box is free before it
    // opens, and the late stream is closed.
    type Held = { __seen: { holding: boolean; letOpen: null | (() => void); handedOver: number } };
    await startTest();
    await stopTest();
    await page.getByRole("button", { name: "Test Microphone" }).waitFor();
    expect(await page.evaluate(() => (window as unknown as Held).__seen.handedOver)).toBe(0);
    await page.evaluate(() => {
      const seen = (window as unknown as Held).__seen;
      seen.holding = false;
      seen.letOpen?.();
    });
    await expect.poll(() => page.evaluate(() => (window as unknown as Held).__seen.handedOver)).toBe(1);
    await expect.poll(opened).toEqual({ liveTracks: 0, openContexts: 0, urls: 0 });

    // A failure after the microphone opened closes it again.
    await page.evaluate(() => ((window as unknown as { __seen: { failContext: boolean } }).__seen.failContext = true));
    await startTest();
    await page.getByRole("button", { name: "Test Microphone" }).waitFor();
    await expect.poll(opened).toEqual({ liveTracks: 0, openContexts: 0, urls: 0 });
    await page.evaluate(() => ((window as unknown as { __seen: { failContext: boolean } }).__seen.failContext = false));

    // A recording that ends after a new test began, or after the panel went, leaves no address behind.
    await startTest();
    await page.waitForFunction(() => document.querySelectorAll("[data-box=mic-test] [data-lit=true]").length > 0, null, { timeout: 60000 });
    await stopTest();
    await startTest();
    await page.waitForTimeout(300);
    await showTab(page, "live");
    await expect.poll(opened).toEqual({ liveTracks: 0, openContexts: 0, urls: 0 });
    await context.close();
  });
});

describe("characters and coaching tabs", () => {
  it("a selection is sent once, half a second after the driver's last choice", async () => {
    const { context, page } = await openTab("character", nativeSide());
    await page.locator("[data-character=flint]").click();
    await page.locator("[data-character=ember]").click();
    await page.waitForTimeout(900);
    expect(await posted(page)).toEqual([{ characterId: "ember" }]);
    expect(await page.locator("[data-character=ember]").getAttribute("aria-pressed")).toBe("true");
    await context.close();
  });

  it("creating the custom character sends selection, profile, selection; removing it sends the selection and hides it", async () => {
    const { context, page } = await openTab("character", nativeSide());
    await page.getByRole("button", { name: "Create" }).click();
    const save = page.getByRole("button", { name: "Create Custom Character" });
    await page.locator("#custom-name").fill("   ");
    await page.locator("#custom-prompt").fill("Call the gaps.");
    expect(await save.isDisabled()).toBe(true);
    await page.locator("#custom-name").fill("Apex");
    await page.locator("#custom-voice").selectOption("openai:shimmer");
    await save.click();
    await page.getByText("Custom character saved").waitFor();
    const profile = {
      characterId: "custom",
      customName: "Apex",
      customPrompt: "Call the gaps.",
      voiceId: "shimmer",
      voiceProvider: "openai",
      modelProvider: "cloud",
      modelId: "gpt-5-mini",
      allowProactiveCoaching: true,
      allowHighPriorityVoice: true,
    };
    expect((await posted(page)).slice(0, 3)).toEqual([{ characterId: "vector" }, profile, { characterId: "vector" }]);
    const before = (await posted(page)).length;
    await page.getByRole("button", { name: "Remove" }).click();
    await page.getByRole("button", { name: "Create" }).waitFor();
    expect((await posted(page)).slice(before, before + 1)).toEqual([{ characterId: "vector" }]);
    expect(await page.evaluate(() => localStorage.getItem("norvella:custom-character-hidden"))).toBe("1");
    await context.close();
  });

  it("the custom character's dialog covers the whole window, so a short window still shows Save and Cancel", async () => {
    const { context, page } = await openTab("character", nativeSide());
    await page.setViewportSize({ width: 1280, height: 600 });
    await page.getByRole("button", { name: "Create" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    await page.waitForTimeout(400); // the dialog's entrance
    const placed = await dialog.evaluate((element) => {
      const backdrop = element.parentElement!;
      const box = backdrop.getBoundingClientRect();
      const save = Array.from(element.querySelectorAll("button")).find((b) => b.textContent === "Create Custom Character")!.getBoundingClientRect();
      return { atRoot: backdrop.parentElement === document.body, box: [box.x, box.y, box.width, box.height], saveBottom: save.bottom };
    });
    expect(placed.atRoot).toBe(true);
    expect(placed.box).toEqual([0, 0, 1280, 600]);
    expect(placed.saveBottom).toBeLessThanOrEqual(600);
    if (process.env.KERBWISE_SCREENSHOT_DIR) await page.screenshot({ path: resolve(process.env.KERBWISE_SCREENSHOT_DIR, "custom-character-dialog.png") });
    await page.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await context.close();
  });

  it("the live-coaching switch changes only its own member of the race-assistant settings", async () => {
    const raceAssistant = { voiceMode: "normal", speakLowPriority: true, popupMode: "full" };
    const { context, page } = await openTab("coaching", nativeSide(), { raceAssistant, coachingLevel: "medium" });
    const live = page.getByRole("switch", { name: "Enable live corner-by-corner calculations" });
    expect(await live.getAttribute("aria-checked")).toBe("false");
    await live.click();
    await expect.poll(async () => (await storedSettings(page)).raceAssistant).toEqual({ ...raceAssistant, liveCoachingEnabled: true });
    await page.locator("[data-level=live]").click();
    await expect.poll(async () => (await storedSettings(page)).coachingLevel).toBe("live");
    expect(await page.getByRole("switch", { name: "Show runtime metadata on urgent popups" }).getAttribute("aria-checked")).toBe("true");
    await context.close();
  });
});
