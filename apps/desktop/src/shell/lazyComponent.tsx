// A component whose code is loaded apart from the page's first script: on first use, or earlier
// through `preload`. Unlike React.lazy it never suspends: once its code is in it is drawn at once,
// in the same frame as its data, without the delay with which Suspense reveals what it held back.
import { createElement, useEffect, useState, type ComponentType, type ReactNode } from "react";

export interface LazyComponent<P> {
  Component: ComponentType<P>;
  /** Starts loading the code; the same load for every caller. */
  preload: () => Promise<unknown>;
  /** Whether the code is in, so that the component draws at once. */
  loaded: () => boolean;
}

export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>, fallback: ReactNode): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () => {
    loading ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A failed load is tried again by the next caller.
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  function Lazy(props: P) {
    const [, setArrived] = useState(false);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      preload().then(
        () => live && setArrived(true),
        () => {},
      );
      return () => {
        live = false;
      };
    }, []);
    return loaded ? createElement(loaded, props) : fallback;
  }
  return { Component: Lazy, preload, loaded: () => loaded !== null };
}
