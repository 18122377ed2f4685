// An editor's draft of one record, from load to save: the editor fills it from what it loaded (or
// from a new record's defaults), it is dirty while the form differs from what was filled or last
// saved, leaving asks first while it is dirty, and the editor's own save (or delete) leaves without
// asking. The settings tabs use it too: they stay where they are after a save.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { useLeaveGuard } from "./leave";
import { navigateNow } from "./router";

export interface Draft<T> {
  /** Puts a record into the form and takes it as the saved state. The same function on every render. */
  fill: (draft: T) => void;
  /** Takes a record as the saved state, leaving the form as it is: a save that reads nothing back. */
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
  // The editor hands new `apply` and `snapshot` functions on every render; `fill` reads the latest
  // of them, so it can stay one function and an effect that fills the form can name it among its
  // dependencies without running again on every render. Layout effects run before the editor's own
  // effects, which are where it fills.
  const latest = useRef({ apply, snapshot });
  useLayoutEffect(() => {
    latest.current = { apply, snapshot };
  });
  const fill = useCallback((draft: T) => {
    latest.current.apply(draft);
    setBaseline(latest.current.snapshot(draft));
  }, []);
  const saved = useCallback((draft: T) => setBaseline(latest.current.snapshot(draft)), []);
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
