// Builds the page once for the browser tests and serves the build on
// 127.0.0.1 under the content-security policy the application ships (so a
// script, style, font or connection the application refuses fails here too).
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build, preview } from "vite";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    pageUrl: string;
  }
}

// The policy file holds one directive a line; "#" lines are notes. The native
// build joins the directives the same way.
export function shippedContentSecurityPolicy(): string {
  const file = resolve(import.meta.dirname, "../../../app/config/content-security-policy.txt");
  return readFileSync(file, "utf8")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"))
    .join("; ");
}

export default async function setup(project: TestProject) {
  const outDir = mkdtempSync(join(tmpdir(), "kerbwise-page-"));
  await build({ logLevel: "warn", build: { outDir, emptyOutDir: true } });
  // Beside it, a test page that mounts the voice and popup hooks and hands
  // them to the tests.
  await build({
    logLevel: "warn",
    build: { outDir, emptyOutDir: false, rollupOptions: { input: { harness: resolve(import.meta.dirname, "harness/voice.html") } } },
  });
  const server = await preview({
    logLevel: "warn",
    build: { outDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: false, headers: { "Content-Security-Policy": shippedContentSecurityPolicy() } },
  });
  const address = server.httpServer.address();
  if (!address || typeof address === "string") throw new Error("the page server has no port");
  project.provide("pageUrl", `http://127.0.0.1:${address.port}/`);
  return async () => {
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
    rmSync(outDir, { recursive: true, force: true });
  };
}
