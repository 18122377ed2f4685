import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The executable embeds dist/ as it is: index.html, logo.svg, one style sheet, the entry script
// under a fixed name, the library chunks that index.html names beside it, and the chunks loaded
// later: the screens kept apart (see shell/routes.tsx) and the languages other than English (see
// i18n/index.ts).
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
        // The libraries the first screen needs come as three chunks of like size beside the entry,
        // named in index.html: the browser fetches and compiles them at once, each on a thread of
        // its own, where one script would be compiled start to end on one.
        codeSplitting: {
          groups: [
            { name: "react", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/, priority: 3 },
            { name: "controls", test: /node_modules[\\/](@radix-ui|@floating-ui|react-remove-scroll|react-remove-scroll-bar|react-style-singleton|use-sidecar|use-callback-ref|aria-hidden|sonner|tailwind-merge)[\\/]/, tags: ["$initial"], priority: 2 },
            { name: "vendor", test: /node_modules[\\/]/, tags: ["$initial"], priority: 1 },
            { name: "app", tags: ["$initial"] },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
    // Limits for a test that is stuck, not for how fast a machine runs one: with four busy
    // processes per core a long screen story takes half a minute. Where time is what a test is
    // about, it runs on a fake clock (src/test/clock.ts).
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
