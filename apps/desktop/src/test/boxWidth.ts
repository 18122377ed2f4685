// A laid-out width for tests: jsdom lays nothing out, so `useWidth` reports no width unless a test
// stands in a ResizeObserver that tells one.
import { act } from "@testing-library/react";
import { vi } from "vitest";

/** Tells the box around the element that `selector` finds that it is `width` px wide (other boxes
 *  are told nothing); the function returned tells it another width. `vi.unstubAllGlobals()` takes
 *  the observer back. */
export function stubBoxWidth(selector: string, width: number) {
  const boxes: ResizeObserverCallback[] = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private report: ResizeObserverCallback) {}
      observe(element: Element) {
        if (!element.querySelector(selector)) return;
        boxes.push(this.report);
        this.report([{ contentRect: { width } } as ResizeObserverEntry], this as unknown as ResizeObserver);
      }
      unobserve() {}
      disconnect() {}
    },
  );
  return (next: number) => act(() => boxes.at(-1)?.([{ contentRect: { width: next } } as ResizeObserverEntry], {} as ResizeObserver));
}
