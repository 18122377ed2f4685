// The one query cache of the page: each read is cached by [command, arguments] for five
// seconds, is not refetched on focus and is never retried, so a failure shows at once.
import { QueryClient, useQuery, useQueryClient, type UseQueryOptions, type UseQueryResult } from "@tanstack/react-query";

/** For `placeholderData`: a list keeps showing its last answer while the next one loads. */
export { keepPreviousData } from "@tanstack/react-query";
import { useCallback } from "react";
import { invokeCommand } from "./bridge";
import type { Args, ReadCommand } from "./command";

export const FRESH_MS = 5000;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: FRESH_MS, refetchOnWindowFocus: false, retry: false },
      mutations: { retry: false },
    },
  });
}

export const queryClient = createQueryClient();

type Extra<T> = Omit<UseQueryOptions<T, Error, T, [string, Args]>, "queryKey" | "queryFn">;

/** The cache key of a command's answer: the command's name and its arguments. */
export function commandKey(cmd: string | { name: string }, args?: Args): [string, Args] {
  return [typeof cmd === "string" ? cmd : cmd.name, args ?? {}];
}

/** Null arguments: nothing to ask yet (a pause not over, a record not chosen); the query waits. */
export function useCommandQuery<A extends Args, R>(cmd: ReadCommand<A, R>, args: A | null, options?: Extra<R>): UseQueryResult<R, Error>;
/** By name alone: for tests; the screens and the shell ask through src/api/. */
export function useCommandQuery<T = unknown>(cmd: string, args?: Args, options?: Extra<T>): UseQueryResult<T, Error>;
export function useCommandQuery<T>(cmd: string | ReadCommand<Args, T>, args?: Args | null, options?: Extra<T>) {
  const key = commandKey(cmd, args ?? undefined);
  return useQuery<T, Error, T, [string, Args]>({
    ...options,
    queryKey: key,
    queryFn: () => invokeCommand<T>(key[0], key[1]),
    enabled: args !== null && (options?.enabled ?? true),
  });
}

/** Starts a read whose answer a screen about to be drawn will ask for: the screen's query then
 *  finds it in the cache, or joins it while it is on its way. Settles when the answer is in. */
export function prefetchCommand<A extends Args, R>(client: QueryClient, cmd: ReadCommand<A, R>, args: A): Promise<void> {
  const key = commandKey(cmd, args);
  return client.prefetchQuery<R, Error, R, [string, Args]>({ queryKey: key, queryFn: () => invokeCommand<R>(key[0], key[1]) });
}

/**
 * A read the screen starts itself (a chosen file, a composed message, a preview as the user
 * types): always asked of the back end, never answered from the cache. The answer still lands
 * in the cache, so a screen showing the same query sees it too.
 */
export type CommandFetch = <A extends Args, R>(cmd: ReadCommand<A, R>, args: A) => Promise<R>;

export function useCommandFetch(): CommandFetch {
  const client = useQueryClient();
  return useCallback(
    <A extends Args, T>(cmd: ReadCommand<A, T>, args: A) => {
      const key = commandKey(cmd, args);
      // gcTime 0: a one-off answer (a whole file's text) is not kept once nothing shows it.
      return client.fetchQuery<T, Error, T, [string, Args]>({ queryKey: key, queryFn: () => invokeCommand<T>(key[0], key[1]), staleTime: 0, gcTime: 0 });
    },
    [client],
  );
}

/** Marks every cached query stale; the ones on screen are fetched again. */
export function useInvalidateAll(): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(() => client.invalidateQueries(), [client]);
}

/**
 * Marks one command's cached answer stale without reading it now: the screen showing it keeps it,
 * and the next screen to show it reads it again.
 */
export function useMarkStale(): <A extends Args>(cmd: ReadCommand<A, unknown>, args: A) => Promise<void> {
  const client = useQueryClient();
  return useCallback(<A extends Args>(cmd: ReadCommand<A, unknown>, args: A) => client.invalidateQueries({ queryKey: commandKey(cmd, args), exact: true, refetchType: "none" }), [client]);
}

/**
 * Puts what a change stored into one command's cached answer, when one is cached, without reading
 * it again: the screen that saved keeps what it shows, and the next screen to show the answer
 * shows what was saved.
 */
export function useUpdateCached(): <A extends Args, R>(cmd: ReadCommand<A, R>, args: A, update: (answer: R) => R) => void {
  const client = useQueryClient();
  return useCallback(
    <A extends Args, R>(cmd: ReadCommand<A, R>, args: A, update: (answer: R) => R) =>
      void client.setQueryData<R>(commandKey(cmd, args), (answer) => (answer === undefined ? undefined : update(answer))),
    [client],
  );
}
