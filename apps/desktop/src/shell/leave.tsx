// Asking before unsaved work is left behind. A screen with changes of its own registers a guard
// (`useLeaveGuard`); every way out of it asks first while the guard says there are changes: the
// router's `navigate` and `goBack`, a click on any in-page link, switching the business, and the
// window's own back and forward, whose hash change is taken back until the user agrees.
import { useCallback, useEffect, useRef, useState } from "react";
import { useT } from "../i18n";
import { ConfirmDialog } from "../ui";
import { navigateNow } from "./router";

type Guard = { dirty: () => boolean };

const guards = new Set<Guard>();
let prompt: ((proceed: () => void) => void) | null = null;
let approved = false;

export function hasUnsavedWork(): boolean {
  for (const g of guards) if (g.dirty()) return true;
  return false;
}

/** Runs `proceed` once the user agrees to drop the changes (there and then when there are none). */
export function requestLeave(proceed: () => void): void {
  if (!hasUnsavedWork() || !prompt) proceed();
  else askBeforeLeaving(proceed);
}

/** Asks whatever the guards say (a dialog that knows its own changes), then runs `proceed`. */
export function askBeforeLeaving(proceed: () => void): void {
  if (prompt) prompt(proceed);
  else proceed();
}

/** Whether the hash change now arriving may go ahead; used by the router. */
export function mayChangeRoute(): boolean {
  const ok = approved || !hasUnsavedWork();
  approved = false;
  return ok;
}

/** The user agreed (or nothing was at stake): the next hash change goes through unasked. */
export function approveNextRoute(): void {
  approved = true;
}

/**
 * Guards the screen while `dirty` is true. `release` lets the screen leave after its own save
 * without being asked (the state that says "dirty" only catches up on the next render).
 */
export function useLeaveGuard(dirty: boolean): { release: () => void } {
  const state = useRef({ dirty, released: false });
  state.current.dirty = dirty;
  useEffect(() => {
    const guard: Guard = { dirty: () => state.current.dirty && !state.current.released };
    guards.add(guard);
    return () => {
      guards.delete(guard);
    };
  }, []);
  const release = useCallback(() => {
    state.current.released = true;
  }, []);
  return { release };
}

/** The one question, mounted once at the root; it also catches clicks on in-page links. */
export function LeavePrompt() {
  const t = useT();
  const [pending, setPending] = useState<(() => void) | null>(null);

  useEffect(() => {
    prompt = (proceed) => setPending(() => proceed);
    const onClick = (e: MouseEvent) => {
      const link = (e.target as Element | null)?.closest?.("a[href^='#']");
      if (!link || e.defaultPrevented || !hasUnsavedWork()) return;
      e.preventDefault();
      const hash = link.getAttribute("href")!.slice(1);
      askBeforeLeaving(() => navigateNow(hash));
    };
    document.addEventListener("click", onClick, true);
    return () => {
      prompt = null;
      document.removeEventListener("click", onClick, true);
    };
  }, []);

  return (
    <ConfirmDialog
      open={pending !== null}
      onOpenChange={(open) => !open && setPending(null)}
      danger
      title={t("unsaved.title", "Leave without saving?")}
      description={t("unsaved.desc", "Your changes have not been saved. If you leave now, they are lost.")}
      cancelLabel={t("unsaved.stay", "Keep editing")}
      confirmLabel={t("unsaved.leave", "Leave")}
      onConfirm={() => {
        const proceed = pending;
        setPending(null);
        proceed?.();
      }}
    />
  );
}
