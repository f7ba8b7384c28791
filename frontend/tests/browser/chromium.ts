// Debian's Chromium, driven headless by Playwright: no browser download, and
// the flags that keep it off the network this machine does not have.
import { type Browser, type BrowserContext, chromium, type Page } from "playwright-core";
import { inject } from "vitest";
import { type FakeBridgeControl, type FakeBridgeScript, installFakeBridge } from "../support/fakeBridge";

export const chromiumPath = process.env.KERBWISE_CHROMIUM ?? "/usr/bin/chromium";

// Capture tests get Chromium's stand-in microphone (a tone), granted without asking.
export const fakeMedia = ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"];

// For tests whose loopback doubles speak TLS with certificates of their own.
export const acceptsTestCertificates = ["--ignore-certificate-errors"];

export function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      ...extraArgs,
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A new browser profile whose waits and actions may take as long as a busy
// machine needs (Playwright's own default is 30 s); a passing test never
// waits that long.
export async function newProfile(browser: Browser): Promise<BrowserContext> {
  const context = await browser.newContext();
  context.setDefaultTimeout(90_000);
  return context;
}

// A page of a new browser profile with the fake bridge installed before any
// page script runs, and the web-font host answered with nothing.
export async function pageWithBridge(browser: Browser, script: FakeBridgeScript): Promise<{ context: BrowserContext; page: Page }> {
  const context = await newProfile(browser);
  await context.route(/fonts\.(googleapis|gstatic)\.com/, (route) => route.abort());
  await context.addInitScript({ content: `(${installFakeBridge.toString()})(window, ${JSON.stringify(script)});` });
  // The root view's states in the order they were shown.
  await context.addInitScript(() => {
    const seen: string[] = [];
    Object.defineProperty(window, "__rootViews", { value: seen });
    new MutationObserver(() => {
      const view = document.querySelector<HTMLElement>("[data-shell=main]")?.dataset.view;
      if (view && seen[seen.length - 1] !== view) seen.push(view);
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-view"] });
  });
  // What the shipped content-security policy refused, from the first script on.
  await context.addInitScript(() => {
    const refused: string[] = [];
    Object.defineProperty(window, "__policyRefusals", { value: refused });
    document.addEventListener("securitypolicyviolation", (e) => refused.push(`${e.effectiveDirective} ${e.blockedURI}`), true);
  });
  const page = await context.newPage();
  return { context, page };
}

// Another page in the same browser profile with its own fake bridge (its own
// window label and answers); events it emits for other windows reach them
// through `relayEvents`.
export async function bridgedPage(context: BrowserContext, script: FakeBridgeScript): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript({ content: `(${installFakeBridge.toString()})(window, ${JSON.stringify(script)});` });
  return page;
}

// Joins pages of one context as the application's windows: an event one
// page emits to all windows (or to another's label) is delivered there.
export async function relayEvents(context: BrowserContext, pages: Record<string, Page>): Promise<void> {
  await context.exposeBinding("__relayEvent", async ({ page: from }, event: string, payload: unknown, label?: string) => {
    for (const [pageLabel, page] of Object.entries(pages)) {
      if (page === from || (label !== undefined && label !== pageLabel)) continue;
      await page.evaluate(
        ([name, value]) => (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.deliver(name as string, value),
        [event, payload] as const,
      );
    }
  });
}

export const pageUrl = () => inject("pageUrl");
export const harnessUrl = () => new URL("tests/browser/harness/voice.html", inject("pageUrl")).toString();

export function bridgeCalls(page: Page): Promise<FakeBridgeControl["calls"]> {
  return page.evaluate(() => (window as unknown as { __fakeBridge: FakeBridgeControl }).__fakeBridge.calls);
}

// "directive blocked-address" for every refusal of the page's policy so far.
export function policyRefusals(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __policyRefusals: string[] }).__policyRefusals);
}

export function rootViews(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __rootViews: string[] }).__rootViews);
}
