// Work that can wait for the screen: what the first frame does not need is drawn once it is seen.
import { useEffect, useState } from "react";

/** False until a frame has been painted after `ready` became true (true from the start unless
 *  told otherwise). A task queued from an animation frame runs once that frame has been painted. */
export function usePainted(ready = true): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    if (!ready || painted) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => setPainted(true), 0)));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [ready, painted]);
  return painted;
}
