// An editor's draft of one record, from load to save: the editor fills it from what it loaded (or
// from a new record's defaults), it is dirty while the form differs from what was filled or last
// saved, leaving asks first while it is dirty, and the editor's own save (or delete) leaves without
// asking. The settings tabs use it too: they stay where they are after a save.
//
// A form that holds an edit is never filled again: an answer that arrives later (a refetch after
// any change, a background job's event, the screen's own read coming back) leaves what was typed
// alone, and leaving still asks. Once the form is saved or the edit undone, the next answer fills
// it as before; an answer that says what the form holds ends the edit. A save therefore marks what
// it sent as saved before it reads anything back.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { useLeaveGuard } from "./leave";
import { navigateNow } from "./router";

export interface Draft<T> {
  /**
   * Puts a record into the form and takes it as the saved state, unless the form holds an edit:
   * then nothing changes. The same function on every render.
   */
  fill: (draft: T) => void;
  /** Takes a record as the saved state, leaving the form as it is: what a save sent. */
  saved: (draft: T) => void;
  /** Whether the form differs from what was last filled or saved. */
  dirty: boolean;
  /**
   * Leaves for `to` after the editor's own save or delete (or an act that makes its changes moot),
   * replacing the editor in the history unless `replace` is false.
   */
  leave: (to: string, replace?: boolean) => void;
}

/**
 * `current` is what the form holds now (null before the first fill), `apply` puts a draft into the
 * editor's own state, and `snapshot` reduces a draft to the text two equal drafts share.
 */
export function useDraft<T>(current: T | null, apply: (draft: T) => void, snapshot: (draft: T) => string): Draft<T> {
  const [baseline, setBaseline] = useState<string | null>(null);
  const dirty = current !== null && snapshot(current) !== baseline;
  const { release } = useLeaveGuard(dirty);
  // The editor hands new functions and a new form on every render; `fill` and `saved` read the
  // latest of them, so they can stay one function each and an effect that fills the form can name
  // `fill` among its dependencies without running again on every render. Layout effects run before
  // the editor's own effects, which are where it fills. The baseline is kept here too, as a save
  // may mark what it sent and an answer fill the form before the next render.
  const latest = useRef({ apply, snapshot, current, baseline: null as string | null });
  useLayoutEffect(() => {
    latest.current.apply = apply;
    latest.current.snapshot = snapshot;
    latest.current.current = current;
  });
  const fill = useCallback((draft: T) => {
    const now = latest.current;
    if (now.current !== null) {
      const form = now.snapshot(now.current);
      // An answer that says what the form holds ends the edit instead.
      if (form !== now.baseline && form !== now.snapshot(draft)) return;
    }
    now.apply(draft);
    // Until the editor renders it, the form is what was just put in.
    now.current = draft;
    now.baseline = now.snapshot(draft);
    setBaseline(now.baseline);
  }, []);
  const saved = useCallback((draft: T) => {
    latest.current.baseline = latest.current.snapshot(draft);
    setBaseline(latest.current.baseline);
  }, []);
  const leave = useCallback(
    (to: string, replace = true) => {
      // The state that says "dirty" only catches up on the next render: the guard lets go now.
      release();
      navigateNow(to, replace);
    },
    [release],
  );
  return { fill, saved, dirty, leave };
}
