import { afterAll, afterEach, vi } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { toast } from "sonner";

// findBy*/waitFor give up after 1 s by default: they wait for a screen to draw, which a loaded
// machine (four busy processes per core) stretches past 5 s when a screen's code is first loaded.
// This is how long a test waits before it is called stuck, not a bound on the page's speed.
configure({ asyncUtilTimeout: 30_000 });

// jsdom has no layout: the popovers' positioning engine and the customer picker's list measure
// and scroll their elements.
Element.prototype.scrollIntoView ??= () => {};
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

// jsdom draws nothing: a canvas has no context, so no text is measured and the tables' columns
// keep their set widths.
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;

// jsdom lays nothing out: the main area gets a window's height, so that long lists draw the rows
// in view as they do in a browser.
Object.defineProperty(HTMLElement.prototype, "clientHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return this.id === "main-scroll" ? 800 : 0;
  },
});

afterEach(() => {
  // A test that ran on a fake clock (see test/clock.ts) leaves none behind, even when it failed.
  vi.useRealTimers();
  // A toast lives in the library's own list until its time on screen is over, and the next test's
  // toaster shows again what is still there: how many there are must not hang on how fast a test ran.
  toast.dismiss();
  cleanup();
  delete window.__TALLYVANE__;
  window.location.hash = "";
  sessionStorage.clear();
});

// A toast that closes as a file's last test ends takes itself out of the list 200 ms later; that
// timer must fire while the document still exists, not after the test environment is gone.
afterAll(() => new Promise((resolve) => setTimeout(resolve, 250)));
