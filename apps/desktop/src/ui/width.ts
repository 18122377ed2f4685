// The laid-out width of an element, followed as the window changes it.
import { useCallback, useRef, useState } from "react";

/** A callback ref and the width of the element it is given; null until that element is laid out
 *  (and where nothing reports sizes, as in tests). */
export function useWidth<T extends HTMLElement>(): [(element: T | null) => void, number | null] {
  const [width, setWidth] = useState<number | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((element: T | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!element || typeof ResizeObserver !== "function") return;
    observer.current = new ResizeObserver(([entry]) => setWidth(Math.round(entry.contentRect.width)));
    observer.current.observe(element);
  }, []);
  return [ref, width];
}
