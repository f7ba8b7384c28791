// Push-to-talk and voice input in the built page, signed in, in Chromium
// with its stand-in microphone: the streaming path against a loopback
// double of the transcription service, and the window key with its
// focus rule.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeAnswer, FakeBridgeControl, FakeBridgeScript } from "../support/fakeBridge";
import { samplesOf, StreamingDouble, type StreamingScript } from "../support/streamingDouble";
import { acceptsTestCertificates, fakeMedia, harnessUrl, launchChromium, pageUrl, pageWithBridge } from "./chromium";

let browser: Browser;
let double: StreamingDouble;
beforeAll(async () => {
  browser = await launchChromium([...fakeMedia, ...acceptsTestCertificates]);
  double = await StreamingDouble.start();
});
afterAll(async () => {
  await browser?.close();
  await double?.stop();
});

const store = (command: string) => `plugin:activity-store|${command}`;
const wav = [82, 73, 70, 70, 36, 0, 0, 0, 87, 65, 86, 69];

function nativeSide(commands: Record<string, FakeAnswer> = {}): FakeBridgeScript {
  const status = { running: true, pid: 77, executablePath: "/opt/kerbwise/telvane" };
  return {
    commands: {
      session_db_init: { value: null },
      set_auth_token: { value: null },
      get_auth_token: { value: "session-token" },
      [store("daemon_is_running")]: { value: true },
      [store("daemon_get_status")]: { value: status },
      [store("activity_is_detector")]: { value: true },
      "plugin:global-shortcut|is_registered": { value: false },
      "plugin:global-shortcut|register": { value: null },
      "plugin:global-shortcut|unregister": { value: null },
      start_recording: { value: null },
      stop_recording: { value: wav },
      transcribe_audio: { value: { text: "box box" } },
      ...commands,
    },
  };
}

// The main shell of a signed-in driver with these settings, its console lines collected.
async function signedIn(script: FakeBridgeScript, settings: Record<string, unknown>): Promise<{ page: Page; lines: string[]; close(): Promise<void> }> {
  const { context, page } = await pageWithBridge(browser, script);
  await context.addInitScript((stored) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("norvella_auth", JSON.stringify({ user: { email: "d@example.com" }, token: "session-token", expiresAt: Date.now() + 3_600_000 }));
    localStorage.setItem("norvella-settings", JSON.stringify({ state: { settings: stored }, version: 0 }));
    localStorage.setItem("DEBUG_NORVELLA", "true");
  }, settings);
  const lines: string[] = [];
  page.on("console", (message) => lines.push(message.text().replace(/^\[\d\d:\d\d:\d\d\.\d{3}\] /, "")));
  await page.goto(pageUrl());
  await page.waitForSelector("[data-shell=main][data-view=main]");
  return { page, lines, close: () => context.close() };
}

const calls = (page: Page, name: string) =>
  page.evaluate((wanted) => (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.calls.filter((call) => call.name === wanted), name);
// What the driver said, as the messages it became in the chat.
const transcribed = (page: Page) =>
  page.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem("norvella-conversations") ?? "null");
    const messages: { role: string; content: string }[] = stored?.state?.currentConversation?.messages ?? [];
    return messages.filter((message) => message.role === "user").map((message) => message.content);
  });
// Waits until the page has logged a line with this text; fails with all it logged.
async function untilLogged(lines: string[], text: string, timeout = 60_000): Promise<void> {
  const logged = () => lines.some((line) => line.includes(text));
  for (const deadline = Date.now() + timeout; !logged() && Date.now() < deadline; ) await new Promise((resolve) => setTimeout(resolve, 100));
  expect(logged(), `"${text}" was not logged; the page logged\n${lines.join("\n")}`).toBe(true);
}

// Waits for those inside the page: a poll from outside competes with the
// page's own timers, which the streaming path runs on.
async function untilTranscribed(page: Page, expected: string[], timeout = 60_000): Promise<string[]> {
  await page
    .waitForFunction(
      (wanted) => {
        const stored = JSON.parse(localStorage.getItem("norvella-conversations") ?? "null");
        const messages: { role: string; content: string }[] = stored?.state?.currentConversation?.messages ?? [];
        const spoken = messages.filter((message) => message.role === "user").map((message) => message.content);
        return JSON.stringify(spoken) === JSON.stringify(wanted);
      },
      expected,
      { timeout, polling: 100 },
    )
    .catch(() => undefined);
  return transcribed(page);
}

describe("streaming voice input", () => {
  const streamingSettings = { sttProvider: "cloud", sttCloudProvider: "scribe-realtime", pushToTalkKey: "F9", preferredLanguage: "de" };

  it.each<[string, StreamingScript, string]>([
    ["the committed text", { sessionStartDelayMs: 500, committedText: "  box box, pit this lap " }, "box box, pit this lap"],
    ["the last partial when no commit comes", { sessionStartDelayMs: 500, partialAfterFrames: { frames: 1, text: "box box" }, committedText: null }, "box box"],
  ])("streams the microphone and delivers %s", async (_, script, expected) => {
    double.use(script);
    const sttReply = { websocketUrl: double.url, modelId: "scribe_v2_realtime", token: "one-time", language: "de" };
    const { page, lines, close } = await signedIn(
      nativeSide({ http_request: { value: { status: 200, body: JSON.stringify(sttReply) } } }),
      streamingSettings,
    );
    await page.keyboard.down("F9");
    // Held until the session runs (the token request, TLS and the double's
    // delay come first) and what the double says while recording has been
    // heard, then a moment longer.
    const heard = script.partialAfterFrames ? "Streaming partial" : "Streaming recording started";
    await untilLogged(lines, heard);
    await page.waitForTimeout(1_000);
    await page.keyboard.up("F9");
    expect(await untilTranscribed(page, [expected])).toEqual([expected]);

    // The chat screen asks the maker's server for its instructions too; the token request is the voice's.
    const tokenRequests = (await calls(page, "http_request")).filter((call) => String(call.args.url).endsWith("/api/ai/stt-token"));
    expect(tokenRequests).toHaveLength(1);
    const [tokenRequest] = tokenRequests;
    expect(tokenRequest.args).toMatchObject({
      method: "POST",
      headers: { Authorization: "Bearer session-token", "Content-Type": "application/json" },
      body: JSON.stringify({ language: "de" }),
    });
    expect(double.sessions).toHaveLength(1);
    const [session] = double.sessions;
    expect(Object.fromEntries(session.url.searchParams)).toEqual({
      model_id: "scribe_v2_realtime",
      token: "one-time",
      audio_format: "pcm_16000",
      commit_strategy: "manual",
      language_code: "de",
    });
    // What was spoken before the session started went in one burst right after it.
    const audio = session.frames.filter((frame) => !frame.commit);
    expect(session.frameTimes[0]).toBeGreaterThanOrEqual(session.sessionStartedAt);
    expect(samplesOf(audio[0])).toBeGreaterThan(16_000 * 0.3);
    expect(audio.every((frame) => frame.message_type === "input_audio_chunk" && frame.sample_rate === 16_000)).toBe(true);
    // Then the commit, and the socket closed normally.
    expect(session.frames[session.frames.length - 1]).toEqual({ message_type: "input_audio_chunk", audio_base_64: "", commit: true, sample_rate: 16_000 });
    await expect.poll(() => session.closeCode).toBe(1000);
    expect(lines.some((line) => line.includes("Microphone active, audio is being buffered"))).toBe(true);
    expect(await calls(page, "start_recording")).toEqual([]);
    await close();
  });

  it("a brush of the key opens no session, and a recording stopped before 300 ms is dropped", async () => {
    double.use({ sessionStartDelayMs: 50, committedText: "never" });
    const sttReply = { websocketUrl: double.url, modelId: "m", token: "t", language: "en" };
    const commands = { http_request: { value: { status: 200, body: JSON.stringify(sttReply) } } };
    const settings = { ...streamingSettings, preferredLanguage: "en" };
    const { page, close } = await signedIn(nativeSide(commands), settings);
    const sessions = double.sessions.length;
    // The chat screen records only a press still held after 300 ms.
    await page.keyboard.down("F9");
    await page.waitForTimeout(80);
    await page.keyboard.up("F9");
    await page.waitForTimeout(1_000);
    expect(double.sessions.length).toBe(sessions);
    expect((await calls(page, "http_request")).filter((call) => String(call.args.url).endsWith("/api/ai/stt-token"))).toEqual([]);
    expect(await transcribed(page)).toEqual([]);
    await close();

    // The voice itself drops a recording that short.
    const { context, page: harness } = await pageWithBridge(browser, nativeSide(commands));
    await context.addInitScript((stored) => {
      localStorage.setItem("norvella-settings", JSON.stringify({ state: { settings: stored }, version: 0 }));
      localStorage.setItem("DEBUG_NORVELLA", "true");
    }, settings);
    const lines: string[] = [];
    harness.on("console", (message) => lines.push(message.text()));
    await harness.goto(harnessUrl());
    await harness.waitForFunction(() => window.__harness !== undefined);
    // Stopped 80 ms after the press, timed in the page, while the start (the
    // microphone, the token, the socket) is still under way. The browser's
    // first audio context opens its output device, which alone takes about
    // 300 ms here and would be counted in the recording: one is opened first.
    const stopped = await harness.evaluate(async () => {
      await new AudioContext().close();
      const voice = window.__harness!.voice;
      void voice.startRecording();
      await new Promise((resolve) => setTimeout(resolve, 80));
      return voice.stopRecording();
    });
    expect(stopped).toBeNull();
    await harness.waitForTimeout(1_000);
    expect(lines.some((line) => line.includes("Ignoring short recording"))).toBe(true);
    expect(await harness.evaluate(() => window.__harness!.heard)).toEqual([]);
    expect(double.sessions.every((session) => session.frames.every((frame) => !frame.commit))).toBe(true);
    await context.close();
  });
});

describe("window push-to-talk key", () => {
  it("Space starts even in a text field: its first key-down types nothing, the held key's repeats do", async () => {
    const { page, lines, close } = await signedIn(nativeSide(), { pushToTalkKey: "Space", sttProvider: "cloud", sttCloudProvider: "whisper" });
    await page.evaluate(() => document.body.appendChild(Object.assign(document.createElement("input"), { id: "chat" })));
    await page.focus("#chat");
    await page.keyboard.down("Space");
    await page.waitForTimeout(200);
    await page.keyboard.down("Space"); // the key repeats while held
    // Recording begins 300 ms into the hold and keeps what lasts 300 ms more.
    await page.waitForTimeout(700);
    await page.keyboard.up("Space");
    expect(await untilTranscribed(page, ["box box"])).toEqual(["box box"]);
    expect(await page.inputValue("#chat")).toBe(" ");
    expect((await calls(page, "start_recording")).length).toBe(1);
    expect((await calls(page, "transcribe_audio"))[0].args).toEqual({ audioData: wav, sttProvider: "whisper" });
    // Not a key the system-wide service takes.
    expect(await calls(page, "plugin:global-shortcut|register")).toEqual([]);
    await close();
  });

  it("the window losing the focus ends the hold; the later key-up ends nothing more", async () => {
    const { page, lines, close } = await signedIn(nativeSide(), { pushToTalkKey: "ControlLeft" });
    await page.keyboard.down("ControlLeft");
    await page.waitForTimeout(900);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    expect(await untilTranscribed(page, ["box box"])).toEqual(["box box"]);
    await page.keyboard.up("ControlLeft");
    await page.waitForTimeout(300);
    expect((await calls(page, "stop_recording")).length).toBe(1);
    expect(await transcribed(page)).toEqual(["box box"]);
    await close();
  });
});
