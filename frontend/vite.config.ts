import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { resolve } from "node:path";

// Two pages share one chunk ("globals": the component runtime, the bridge
// module and the shared style sheet). Files in public/ keep their unhashed
// root paths, which the native side and the pages refer to directly.
export default defineConfig({
  plugins: [react(), tailwindcss()],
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
        manualChunks: (id) => {
          if (id.includes("node_modules") || id.includes("/src/platform/") || id.includes("/src/styles/")) return "globals";
          return undefined;
        },
      },
    },
  },
});
