// The hash router: the route is the location hash without "#", split into path and query.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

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

export function RouterProvider({ children }: { children: ReactNode }) {
  const [route, setRoute] = useState(() => parseRoute(window.location.hash));
  useEffect(() => {
    const onChange = () => {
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

export function navigate(path: string, replace = false): void {
  if (replace) window.location.replace(`#${path}`);
  else window.location.hash = path;
}

export function goBack(fallback = "/"): void {
  if (window.history.length > 1) window.history.back();
  else navigate(fallback);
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
