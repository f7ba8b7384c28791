import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { resolve } from "node:path";

// The maker's server and web site, fixed when the page is built; the CMake
// build passes its own settings, and development or test builds may point
// them elsewhere.
const serverBaseUrl = process.env.KERBWISE_SERVER_BASE_URL || "https://api.norvella.app";
const siteBaseUrl = process.env.KERBWISE_SITE_BASE_URL || "https://norvella.app";

type ModuleInfoOf = (id: string) => { importers: readonly string[]; isEntry: boolean } | null;

const mainEntry = resolve(import.meta.dirname, "index.html");

// Whether the main page's entry reaches a module by static imports alone:
// such a module is loaded and run before the page's first paint.
function neededAtStart(id: string, getModuleInfo: ModuleInfoOf): boolean {
  const seen = new Set<string>();
  const reachedFromMain = (module: string): boolean => {
    if (seen.has(module)) return false;
    seen.add(module);
    const info = getModuleInfo(module);
    if (!info) return false;
    if (info.isEntry) return module === mainEntry;
    return info.importers.some(reachedFromMain);
  };
  return reachedFromMain(id);
}

// Two pages share one chunk ("globals": the component runtime, the bridge
// module and the shared style sheet). Files in public/ keep their unhashed
// root paths, which the native side and the pages refer to directly.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __KERBWISE_SERVER_BASE_URL__: JSON.stringify(serverBaseUrl),
    __KERBWISE_SITE_BASE_URL__: JSON.stringify(siteBaseUrl),
  },
  server: { port: 1421, strictPort: true },
  build: {
    outDir: process.env.KERBWISE_FRONTEND_OUT ?? "dist",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        popup: resolve(import.meta.dirname, "popup.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: (asset) =>
          asset.names?.some((name) => name.endsWith(".css")) ? "assets/globals-[hash][extname]" : "assets/[name]-[hash][extname]",
        // Only the packages the main page needs before its first paint are in
        // "globals"; the others load with the parts that use them.
        manualChunks: (id, { getModuleInfo }) => {
          if (id.includes("/src/platform/") || id.includes("/src/styles/")) return "globals";
          if (id.includes("node_modules") && neededAtStart(id, getModuleInfo)) return "globals";
          return undefined;
        },
      },
    },
  },
  // Two layers: the page's logic in Node (jsdom where a file asks for it),
  // and the built page in Debian's Chromium driven by Playwright; beside
  // them the page's benchmarks (`npm run bench`).
  test: {
    projects: [
      // Many unit tests load the page's modules afresh, which takes seconds
      // on a busy machine: the time limit is for a hung test, not a slow one.
      { extends: true, test: { name: "unit", include: ["tests/unit/**/*.test.{ts,tsx}"], benchmark: { include: [] }, environment: "node", testTimeout: 20000 } },
      { extends: true, test: { name: "bench", include: [], benchmark: { include: ["bench/**/*.bench.ts"] }, environment: "node" } },
      {
        extends: true,
        test: {
          name: "browser",
          include: ["tests/browser/**/*.test.ts"],
          benchmark: { include: [] },
          environment: "node",
          globalSetup: ["tests/browser/servePage.ts"],
          // A budget for a busy machine, where a browser's start, a page's
          // load or a recording's upload can take ten times as long: a
          // passing test never waits for these limits, and a waiting test
          // waits for what it checks.
          testTimeout: 300000,
          hookTimeout: 300000,
          expect: { poll: { timeout: 60000 } },
          // The files run one at a time (`--no-file-parallelism` in the test
          // script: a project cannot set it). Browsers started side by side
          // slowed each other's voice tests past their waits, and together
          // they were no faster.
        },
      },
    ],
  },
});
