// The one way a screen changes data: TanStack Query's useMutation around one command (or a few
// run in a row), then the refresh, the success toast and the screen's follow-up, in that order;
// a failure goes to the frame's error toast. The mutation's `isPending` is the busy flag.
import { useMutation, type UseMutationResult } from "@tanstack/react-query";
import { toast } from "sonner";
import { useApp } from "./app";
import { invokeCommand } from "./bridge";
import type { Args, ChangeCommand, Command } from "./command";
import { useInvalidateAll } from "./query";

/** One step of a change of several steps: a command of src/api/, or by name (for tests). */
export type Invoke = {
  <A extends Args, R>(cmd: Command<A, R>, args: A): Promise<R>;
  <R = unknown>(cmd: string, args?: Args): Promise<R>;
};

const invoke: Invoke = <R,>(cmd: string | Command<Args, R>, args?: Args) => invokeCommand<R>(typeof cmd === "string" ? cmd : cmd.name, args);

/** What a change answers when the user stopped it midway (a file dialog closed): nothing is refreshed or shown. */
export const CANCELLED = Symbol("cancelled");
export type Outcome<R> = R | typeof CANCELLED;

export interface ChangeOptions<V, R> {
  /**
   * What is read again after a success. "queries" (the default): every cached query, the command
   * layer's rule. "context": the application context instead, for the settings screens, whose data
   * is the business row of `bootstrap`. "none": the command changed no data (an export writes a file).
   */
  refresh?: "queries" | "context" | "none";
  /** The success toast; none when absent or when the function answers nothing. */
  success?: string | ((result: R, vars: V) => string | undefined);
  /**
   * Runs as soon as the change is stored, before the refresh: a form marks what it sent as saved
   * (`useDraft`), so that the answers read again may fill it.
   */
  onStored?: (result: R, vars: V) => void;
  /** Runs after the refresh and the toast. */
  onSuccess?: (result: R, vars: V) => void;
  /** Runs after the error toast. */
  onError?: (error: Error, vars: V) => void;
}

export type CommandMutation<V, R> = UseMutationResult<Outcome<R>, Error, V>;

/** One command, given its arguments at `mutate`. */
export function useCommandMutation<A extends Args, R>(cmd: ChangeCommand<A, R>, options?: ChangeOptions<A, R>): CommandMutation<A, R>;
/** Several steps (commands, dialogs) as one change; the first failing step ends it. */
export function useCommandMutation<V = void, R = unknown>(
  change: (invoke: Invoke, vars: V) => Promise<Outcome<R>>,
  options?: ChangeOptions<V, R>,
): CommandMutation<V, R>;
export function useCommandMutation<V, R>(
  change: ChangeCommand<Args, R> | ((invoke: Invoke, vars: V) => Promise<Outcome<R>>),
  options: ChangeOptions<V, R> = {},
): CommandMutation<V, R> {
  const app = useApp();
  const invalidateAll = useInvalidateAll();
  return useMutation<Outcome<R>, Error, V>({
    mutationFn: (vars) => (typeof change === "function" ? change(invoke, vars) : invoke(change, vars as Args)),
    // Awaited, so the mutation stays pending (the button busy) until the screen shows fresh data.
    onSuccess: async (result, vars) => {
      if (result === CANCELLED) return;
      options.onStored?.(result, vars);
      const refresh = options.refresh ?? "queries";
      if (refresh === "queries") await invalidateAll();
      else if (refresh === "context") await app.reload();
      const text = typeof options.success === "function" ? options.success(result, vars) : options.success;
      if (text) toast.success(text);
      options.onSuccess?.(result, vars);
    },
    onError: (error, vars) => {
      app.onError(error);
      options.onError?.(error, vars);
    },
  });
}
