import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The executable embeds dist/ as it is: index.html, logo.svg, one style sheet, the entry script
// under a fixed name and the screens loaded apart (see shell/routes.tsx) beside it.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    chunkSizeWarningLimit: 2048,
    assetsInlineLimit: 0,
    // The window's content security policy allows no inline script.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index.js",
        assetFileNames: (asset) => (asset.names.some((n) => n.endsWith(".css")) ? "assets/index.css" : "assets/[name][extname]"),
        chunkFileNames: "assets/[name]-[hash].js",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
    // Screen tests wait on real timers (debounces, the query cache); on a loaded machine the
    // default 5 s cut them off half-way.
    testTimeout: 30000,
  },
});
