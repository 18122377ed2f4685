// Long tables grow as they are scrolled: a year of payments is tens of thousands of rows, and
// building them all before the first paint keeps the screen blank for seconds.
import { useEffect, useRef, useState } from "react";

/** How many of `total` rows to render, and the ref of a marker placed after the last rendered row.
 *  Rows are added `step` at a time while the marker is within a screen or so of the visible part
 *  of the page's scrolling area. Without IntersectionObserver every row is rendered. */
export function useGrowingRows(total: number, step = 100) {
  const [shown, setShown] = useState(step);
  const marker = useRef<HTMLTableRowElement | null>(null);

  useEffect(() => {
    if (shown >= total) return;
    if (typeof IntersectionObserver === "undefined") {
      setShown(total);
      return;
    }
    const el = marker.current;
    if (!el) return;
    // The frame scrolls its main area, not the window; the margin is measured against that area.
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setShown((n) => n + step);
      },
      { root: el.closest("main"), rootMargin: "1000px 0px" },
    );
    // A new observer for each step reports at once whether the marker is still near: growth goes on
    // until the rendered rows reach past the margin.
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown, total, step]);

  return { count: Math.min(shown, total), marker };
}
