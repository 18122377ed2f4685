// The hash router: the route is the location hash without "#", split into path and query.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { approveNextRoute, mayChangeRoute, requestLeave } from "./leave";

export interface Route {
  path: string;
  segments: string[];
  query: URLSearchParams;
}

export function parseRoute(hash: string): Route {
  const raw = hash.startsWith("#") ? hash.slice(1) : hash;
  const text = raw === "" ? "/" : raw;
  const q = text.indexOf("?");
  const path = q < 0 ? text : text.slice(0, q);
  const queryText = q < 0 ? "" : text.slice(q + 1);
  return { path, segments: path.split("/").filter(Boolean), query: new URLSearchParams(queryText) };
}

/** The frame's main area scrolls, not the window; a new route starts at its top, and long lists
 * draw the rows in view of it. */
export const MAIN_SCROLL_ID = "main-scroll";
export function mainScrollElement(): HTMLElement | null {
  return document.getElementById(MAIN_SCROLL_ID);
}

const RouteContext = createContext<Route | null>(null);

// Each history entry carries its position, counted from the page's first entry, so that a Back or
// Forward of the window that has to be asked about first can be taken back by as many entries as
// it went, and made again once the user agrees: the entries themselves stay as they were. The
// page's own moves make their entries marked; an entry the window made (a link, an address set
// from outside) is marked when it is reached.
const POSITION = "tallyPosition";
let position = 0;
// The address a Back or Forward refused is being taken back to.
let undoing: string | null = null;

function positionOf(state: unknown): number | null {
  const p = state !== null && typeof state === "object" ? (state as Record<string, unknown>)[POSITION] : undefined;
  return typeof p === "number" ? p : null;
}

function markEntry(p: number): void {
  position = p;
  const state: unknown = window.history.state;
  window.history.replaceState(state !== null && typeof state === "object" ? { ...state, [POSITION]: p } : { [POSITION]: p }, "");
}

export function RouterProvider({ children }: { children: ReactNode }) {
  const [route, setRoute] = useState(() => parseRoute(window.location.hash));
  useEffect(() => {
    const known = positionOf(window.history.state);
    if (known === null) markEntry(position);
    else position = known;
    const onChange = (e: HashChangeEvent) => {
      // The step back to the screen that stays: it never left.
      if (undoing !== null && e.newURL === undoing) {
        undoing = null;
        return;
      }
      const arrived = positionOf(window.history.state);
      // The window's back or forward left a screen with unsaved changes: the old entry comes back
      // at once, and the new one only once the user agrees.
      if (!mayChangeRoute()) {
        if (arrived !== null && arrived !== position) {
          const steps = arrived - position;
          undoing = e.oldURL;
          window.history.go(-steps);
          requestLeave(() => {
            approveNextRoute();
            window.history.go(steps);
          });
        } else {
          const target = window.location.hash.slice(1);
          window.history.replaceState(window.history.state, "", e.oldURL);
          requestLeave(() => navigateNow(target));
        }
        return;
      }
      if (arrived !== null) position = arrived;
      else if (e.newURL === window.location.href) markEntry(position + 1);
      // An address set while another was on its way: its entry is behind the current one already.
      else position += 1;
      setRoute(parseRoute(window.location.hash));
      const main = mainScrollElement();
      if (main) main.scrollTop = 0;
    };
    window.addEventListener("hashchange", onChange);
    return () => window.removeEventListener("hashchange", onChange);
  }, []);
  return <RouteContext.Provider value={route}>{children}</RouteContext.Provider>;
}

export function useRoute(): Route {
  const route = useContext(RouteContext);
  if (!route) throw new Error("useRoute outside RouterProvider");
  return route;
}

/** Moves to a route, after asking when unsaved changes would be left behind. */
export function navigate(path: string, replace = false): void {
  requestLeave(() => navigateNow(path, replace));
}

/** Moves to a route without asking: the user has agreed already, or nothing can be lost. */
export function navigateNow(path: string, replace = false): void {
  if (`#${path}` === window.location.hash) return;
  approveNextRoute();
  const oldURL = window.location.href;
  const entry = { [POSITION]: replace ? position : position + 1 };
  if (replace) window.history.replaceState(entry, "", `#${path}`);
  else window.history.pushState(entry, "", `#${path}`);
  // Setting the entry by hand makes no event of the window's: the router hears of it as of any other.
  window.dispatchEvent(new HashChangeEvent("hashchange", { oldURL, newURL: window.location.href }));
}

export function goBack(fallback = "/"): void {
  requestLeave(() => {
    if (window.history.length > 1) {
      approveNextRoute();
      window.history.back();
    } else navigateNow(fallback);
  });
}

/** Captures ":name" segments (URI-decoded); null when the pattern does not match. */
export function matchPath(pattern: string, path: string): Record<string, string> | null {
  const want = pattern.split("/").filter(Boolean);
  const have = path.split("/").filter(Boolean);
  if (want.length !== have.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i].startsWith(":")) {
      try {
        params[want[i].slice(1)] = decodeURIComponent(have[i]);
      } catch {
        return null;
      }
    } else if (want[i] !== have[i]) {
      return null;
    }
  }
  return params;
}
