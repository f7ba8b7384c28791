// The main shell in Chromium with a seeded sign-in and race debrief: every
// kind of rich block, highlighted code, the failed and empty replies, the
// live channel, the bars and the data panel at the narrow-window widths.
// Screenshots land in test-results/main-shell/ for a look by eye.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeBridgeScript } from "../support/fakeBridge";
import { foreignAvatar, raceDebrief, serverAvatar } from "../support/raceDebrief";
import { bridgeCalls, launchChromium, pageUrl, pageWithBridge } from "./chromium";

const screenshots = join(import.meta.dirname, "../../test-results/main-shell");

let browser: Browser;
beforeAll(async () => {
  mkdirSync(screenshots, { recursive: true });
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const store = (command: string) => `plugin:activity-store|${command}`;
const nativeSide: FakeBridgeScript = {
  commands: {
    session_db_init: { value: null },
    set_auth_token: { value: null },
    [store("daemon_is_running")]: { value: true },
    [store("daemon_get_status")]: { value: { running: true, pid: 7, executablePath: "/opt/kerbwise/telvane" } },
    [store("activity_is_detector")]: { value: true },
    "plugin:shell|open": { value: null },
  },
};

interface Shell {
  context: BrowserContext;
  page: Page;
  // Addresses the page asked for outside its own origin.
  outside: string[];
  violations: string[];
  errors: string[];
  warnings: string[];
}

const driverPicture = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40"><rect width="40" height="40" fill="#0ea5e9"/><text x="20" y="26" font-size="16" text-anchor="middle" fill="#fff">MK</text></svg>`;

// A signed-in driver with the debrief as the current conversation.
async function openShell(width: number, height = 900): Promise<Shell> {
  const { context, page } = await pageWithBridge(browser, nativeSide);
  const shell: Shell = { context, page, outside: [], violations: [], errors: [], warnings: [] };
  await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
    const url = route.request().url();
    shell.outside.push(url);
    if (url === serverAvatar) return route.fulfill({ contentType: "image/svg+xml", body: driverPicture });
    return route.abort();
  });
  await context.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (event) =>
      ((window as unknown as { __violations: string[] }).__violations ??= []).push(`${event.violatedDirective} ${event.blockedURI}`),
    ),
  );
  page.on("pageerror", (error) => shell.errors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "warning") shell.warnings.push(message.text());
  });
  await page.setViewportSize({ width, height });
  await page.goto(pageUrl());
  const conversation = raceDebrief(Date.now());
  await page.evaluate(
    (entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
    },
    {
      norvella_auth: { user: { email: "driver@example.com" }, token: "tok", expiresAt: Date.now() + 3_600_000 },
      "norvella-conversations": { state: { conversations: [conversation], currentConversation: conversation }, version: 0 },
    },
  );
  await page.reload();
  await page.waitForSelector("[data-main-layout]");
  return shell;
}

async function close(shell: Shell) {
  shell.violations.push(...(await shell.page.evaluate(() => (window as unknown as { __violations?: string[] }).__violations ?? [])));
  await shell.context.close();
  expect(shell.errors).toEqual([]);
  expect(shell.violations).toEqual([]);
}

const textOf = (page: Page, selector: string) => page.locator(selector).innerText();

// A screenshot once a resize or a panel's slide has been drawn.
async function snapshot(page: Page, name: string) {
  await page.waitForTimeout(250);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  // The document itself never scrolls: nothing may reach outside the window's frame.
  expect(await page.evaluate(() => [document.documentElement, document.body].map((e) => [e.scrollTop, e.scrollHeight - e.clientHeight]))).toEqual([
    [0, 0],
    [0, 0],
  ]);
  await page.screenshot({ path: join(screenshots, name) });
}

describe("main shell", () => {
  it("draws every block kind of a parsed reply, from data, with the driver picture only from the maker's server", async () => {
    const shell = await openShell(1024, 2600);
    const { page } = shell;
    const debrief = page.locator("[data-message=debrief]");
    await debrief.waitFor();
    await page.waitForFunction(() => document.querySelectorAll("[data-message=debrief] img[src*='driver-44']").length === 1);

    const kinds = await debrief.evaluate((bubble) =>
      Array.from(bubble.querySelectorAll("[data-block]"), (block) => {
        const element = block as HTMLElement;
        return element.dataset.block === "alert" ? `alert:${element.dataset.variant}` : element.dataset.block;
      }),
    );
    expect(kinds).toEqual([
      "lapTime",
      "chart",
      "chart",
      "chart",
      "chart",
      "driverCard",
      "driverCard",
      "alert:success",
      "alert:warning",
      "alert:error",
      "table",
      "buttons",
      "alert:info",
    ]);
    expect(await debrief.locator("[data-chart]").evaluateAll((charts) => charts.map((c) => (c as HTMLElement).dataset.chart))).toEqual([
      "bar",
      "line",
      "area",
      "pie",
    ]);
    // The text block carries the reply's markdown, GFM table included, before the blocks.
    expect(await debrief.locator(".rich-content > .markdown-content table tr").count()).toBe(3);
    expect(await textOf(page, "[data-message=debrief] [data-lap-time]")).toBe("2:17.980");
    expect(await textOf(page, "[data-message=debrief] [data-delta]")).toBe("-0.432");
    expect(await debrief.getByText("vs personal best").count()).toBe(1);
    expect(await debrief.locator("[data-chart=line] [data-point]").count()).toBe(4);
    expect(await debrief.locator("[data-chart=pie] path").count()).toBe(3);

    const cards = debrief.locator("[data-block=driverCard]");
    expect(await cards.nth(0).innerText()).toMatch(/#44\s*Max Keller[\s\S]*iR: 3,120[\s\S]*SR: A 3.41[\s\S]*Gap: \+1.8s/);
    expect(await cards.nth(1).locator("img").count()).toBe(0);
    expect(await cards.nth(1).innerText()).toContain("P4");
    expect(await cards.nth(1).locator("[data-licence]").innerText()).toBe("B");
    expect(shell.outside.filter((url) => !url.includes("fonts."))).toEqual([serverAvatar]);
    expect(shell.outside).not.toContain(foreignAvatar);

    // The steps collapse under one line; the failed one names its tool.
    const steps = page.locator("[data-message=debrief] [data-tool-steps]");
    expect(await steps.innerText()).toBe("Used 3 tools (1 failed)");
    await steps.getByRole("button").click();
    await page.waitForFunction(() => document.querySelector("[data-message=debrief] [data-tool-steps]")?.textContent?.includes("get schema"));
    expect(await steps.innerText()).toMatch(/Reviewing lap history and trends[\s\S]*Fetching career stats[\s\S]*get schema/);

    await page.getByText("Tyre temps").waitFor();
    await debrief.locator("[data-variant=warning]").getByRole("button", { name: "Dismiss" }).click();
    await page.waitForFunction(() => !document.querySelector("[data-message=debrief] [data-variant=warning]"));

    await debrief.screenshot({ path: join(screenshots, "debrief-blocks.png") });
    await close(shell);
  });

  it("highlights fenced code only where a language is named, and never renders model HTML or images", async () => {
    const shell = await openShell(1024, 1400);
    const { page } = shell;
    const fuel = page.locator("[data-message=fuel-plan]");
    await fuel.waitFor();
    const code = await fuel.evaluate((bubble) =>
      Array.from(bubble.querySelectorAll("pre code"), (element) => ({
        classes: element.className,
        tokens: element.querySelectorAll("span[class^=hljs-]").length,
      })),
    );
    expect(code).toHaveLength(2);
    expect(code[0].classes).toContain("language-json");
    expect(code[0].tokens).toBeGreaterThan(3);
    expect(code[1].tokens).toBe(0);
    expect(code[1].classes).not.toContain("language-");

    expect(await fuel.locator(".markdown-content").locator("b, img").count()).toBe(0);
    expect(await fuel.innerText()).toContain("<b>raw</b> markup stays text.");
    expect(await fuel.innerText()).toContain("[track map]");
    const links = await fuel.locator("a").evaluateAll((anchors) =>
      anchors.map((a) => ({ text: a.textContent, href: a.getAttribute("href"), target: a.getAttribute("target"), rel: a.getAttribute("rel") })),
    );
    expect(links).toContainEqual({ text: "the setup sheet", href: "https://example.com/setup", target: "_blank", rel: "noopener noreferrer" });
    expect(links.map((link) => link.text)).not.toContain("run me");
    expect(await fuel.innerText()).toContain("run me");
    // A footnote reference stays in the page.
    expect(links.find((link) => link.href?.startsWith("#"))?.target).toBeNull();
    expect(await fuel.locator("table, del, blockquote, input[type=checkbox]").count()).toBe(4);
    expect(shell.outside).not.toContain(foreignAvatar);

    await fuel.screenshot({ path: join(screenshots, "markdown-reply.png") });
    await close(shell);
  });

  it("shows an empty reply as 'No response' and a failed turn as an error bubble without the apology", async () => {
    const shell = await openShell(1024);
    const { page } = shell;
    await page.locator("[data-message=failed-turn]").scrollIntoViewIfNeeded();
    expect(await textOf(page, "[data-message=no-response] [data-bubble] p, [data-message=no-response] p")).toBe("No response");
    const failed = page.locator("[data-message=failed-turn]");
    expect(await failed.getAttribute("data-bubble")).toBe("error");
    expect(await failed.innerText()).toContain("The maker's server did not answer in time");
    expect(await failed.innerText()).not.toContain("Sorry, I encountered an error");
    expect(await page.locator("[data-message=voice-notice]").count()).toBe(0);
    expect(await page.locator("[data-chat-panel] [data-count]").allInnerTexts()).toEqual(["8", "3"]);
    await snapshot(page, "chat-general-1024.png");
    await close(shell);
  });

  it("follows a rich button's action: a follow-up joins the chat, an address opens outside, others only warn", async () => {
    const shell = await openShell(1024, 2600);
    const { page } = shell;
    const buttons = page.locator("[data-message=debrief] [data-block=buttons]");
    await buttons.getByRole("button", { name: "Tell me more" }).click();
    await page.waitForFunction(() => document.querySelectorAll("[data-message]").length === 9);
    const last = page.locator("[data-message]").last();
    expect(await last.getAttribute("data-bubble")).toBe("user");
    expect(await last.innerText()).toContain("Tell me more");

    await buttons.getByRole("button", { name: "https://example.com/guide" }).click();
    await buttons.getByRole("button", { name: "Pit now" }).click();
    await page.waitForFunction(() =>
      (window as unknown as { __fakeBridge: { calls: { name: string }[] } }).__fakeBridge.calls.some((call) => call.name === "plugin:shell|open"),
    );
    const opened = (await bridgeCalls(page)).filter((call) => call.name === "plugin:shell|open");
    expect(opened).toEqual([{ name: "plugin:shell|open", args: { path: "https://example.com/guide" } }]);
    expect(shell.warnings).toContain("[RichContent] Unhandled button action: pit_now");
    await close(shell);
  });

  it("shows the live channel's callouts only, compact, with the warming-up baseline strip", async () => {
    const shell = await openShell(1024);
    const { page } = shell;
    await page.getByRole("button", { name: /Live Coaching/ }).click();
    await page.waitForSelector("[data-chat-area=live_coaching]");
    expect(await page.locator("[data-message]").evaluateAll((bubbles) => bubbles.map((b) => (b as HTMLElement).dataset.message))).toEqual([
      "lap-recap",
      "gap-callout",
    ]);
    expect(await page.locator("[data-message=lap-recap]").getAttribute("data-bubble")).toBe("lapRecap");
    expect(await page.locator("[data-message=lap-recap]").innerText()).toMatch(/LAP RECAP\s*PB/);
    expect(await page.locator("[data-message=gap-callout] [data-badge]").innerText()).toBe("Gap Close");
    expect(await textOf(page, "[data-baseline-strip]")).toMatch(
      /Baseline: Internal Recent Laps\s*Baseline: Warming Up\s*0 corners · 0\.0 avg samples\s*Confidence: low/,
    );
    expect(await page.locator("[data-chat-input]").count()).toBe(0);
    await snapshot(page, "chat-live-1024.png");
    await close(shell);
  });

  it("closes the data panel below 640 px and reopens it at 640, and the bars fold their labels by width", async () => {
    const shell = await openShell(1024, 760);
    const { page } = shell;
    const panel = page.locator("[data-data-panel-frame]");
    const visible = async (text: string) => page.locator("[data-top-bar]").getByText(text, { exact: true }).isVisible();
    await page.getByRole("button", { name: "Open panel" }).click();
    await page.locator("[data-tab=history]").click();
    await page.waitForSelector("[data-history-group=Today]");
    await page.waitForFunction(() => (document.querySelector("[data-data-panel-frame]") as HTMLElement)?.offsetWidth === 340);
    expect([await visible("Kerbwise"), await visible("CLOUD"), await visible("P-On")]).toEqual([true, true, true]);
    await snapshot(page, "panel-1024.png");

    await page.setViewportSize({ width: 768, height: 760 });
    expect([await visible("Kerbwise"), await visible("CLOUD"), await visible("P-On")]).toEqual([true, true, false]);
    await snapshot(page, "panel-768.png");

    await page.setViewportSize({ width: 640, height: 760 });
    expect(await panel.count()).toBe(1);
    expect([await visible("Kerbwise"), await visible("CLOUD")]).toEqual([true, false]);
    await snapshot(page, "panel-640.png");

    await page.setViewportSize({ width: 639, height: 760 });
    await panel.waitFor({ state: "detached" });
    expect(await visible("Kerbwise")).toBe(false);
    await snapshot(page, "narrow-639.png");

    // Opening it while too narrow closes it again at once.
    await page.getByRole("button", { name: "Open panel" }).click();
    await page.waitForTimeout(300);
    expect(await panel.count()).toBe(0);

    await page.setViewportSize({ width: 640, height: 760 });
    await panel.waitFor();
    await page.waitForSelector("[data-history-panel]");

    // A panel the driver closed stays closed when the window narrows and widens.
    await page.getByRole("button", { name: "Close panel" }).first().click();
    await panel.waitFor({ state: "detached" });
    await page.setViewportSize({ width: 639, height: 760 });
    await page.setViewportSize({ width: 1024, height: 760 });
    await page.waitForTimeout(300);
    expect(await panel.count()).toBe(0);
    await close(shell);
  });

  it("lists the available characters in the quick select, and its last row opens the Characters tab", async () => {
    const shell = await openShell(1024, 760);
    const { page } = shell;
    await page.locator("[data-character-pill]").click();
    const menu = page.locator("[data-quick-character-select]");
    expect(await menu.getByRole("menuitemradio").allInnerTexts()).toEqual(["Vector", "Harbor", "Summit", "Flint", "Maple", "Ember"].map((name) => `${name}\nCLOUD`));
    await snapshot(page, "quick-select-1024.png");
    await menu.getByRole("menuitemradio", { name: /Harbor/ }).click();
    await menu.waitFor({ state: "detached" });
    expect(await page.locator("[data-character-pill]").innerText()).toContain("Harbor");

    await page.locator("[data-character-pill]").click();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await page.locator("[data-character-pill]").click();
    await menu.getByRole("menuitem", { name: "Manage Characters…" }).click();
    await page.waitForFunction(() => (document.querySelector("[data-data-panel-frame]") as HTMLElement)?.offsetWidth === 420);
    expect(await page.locator("[data-data-panel]").getAttribute("data-data-panel")).toBe("character");
    await snapshot(page, "characters-tab-1024.png");
    await close(shell);
  });
});
