// A long list read a window at a time: the screen asks for the rows it shows (in blocks of
// WINDOW_ROWS) and learns the list's length and sums from the same replies, so that a list of
// thousands of rows costs a screenful to send, read and draw. The list commands answer this shape
// when given a `window`; a screen that needs every row (an export) asks without one.
import { keepPreviousData, useQueries, useQuery } from "@tanstack/react-query";
import { useCallback, useMemo, useRef, useState } from "react";
import { invokeCommand } from "./bridge";
import type { ReadCommand } from "./command";
import { commandKey } from "./query";

type Args = Record<string, unknown>;

/** The reply of a list command asked with a `window`. */
export interface WindowReply<T, S> {
  /** Rows in the list. */
  count: number;
  /** The list was cut at its limit: more rows matched (only lists with a limit say it). */
  more?: boolean;
  rows: T[];
  sums: S[];
  /** The document list, in the window that starts it: the positions of the rows that show the
   *  customer's company under the name, which are drawn a line taller, so that a row is drawn at
   *  its height before it is read. */
  company_rows?: number[];
}

/** Rows per window: a few screens, so that scrolling asks seldom. */
export const WINDOW_ROWS = 100;

export interface ListWindowsOptions {
  /** Whether the last answer for other arguments may stand in while these load (same business,
   *  same kind of list): the list then keeps its rows on screen until the new ones are in. */
  keepFrom?: (previousArgs: Args) => boolean;
  gcTime?: number;
}

export interface ListWindows<T, S> {
  /** One entry per row of the list; undefined where its window has not been read yet. */
  rows: readonly (T | undefined)[];
  count: number;
  more: boolean;
  sums: readonly S[];
  /** The positions of `company_rows`, read or not. */
  companyRows: ReadonlySet<number>;
  /** Nothing to show yet: the first window of these arguments (or a stand-in) is still out. */
  isPending: boolean;
  /** The rows shown are the last arguments' while these load. */
  isPlaceholderData: boolean;
  isError: boolean;
  /** For VirtualTableBody's onRange: the rows in view, whose windows are then read. */
  onRange: (first: number, last: number) => void;
}

/** `cmd` is the list command as `src/api/` writes it, read with `args` and a `window`. */
export function useListWindows<T, S>(cmd: ReadCommand<never, unknown>, args: Args, options: ListWindowsOptions = {}): ListWindows<T, S> {
  const [range, setRange] = useState<[number, number]>([0, 0]);
  const onRange = useCallback((first: number, last: number) => {
    setRange((r) => (r[0] === first && r[1] === last ? r : [first, last]));
  }, []);
  const { keepFrom, gcTime } = options;

  const windowArgs = (block: number) => commandKey(cmd, { ...args, window: { offset: block * WINDOW_ROWS, count: WINDOW_ROWS } });
  // The first window always, and on its own: it carries the length and the sums the screen shows
  // at once, and it is the one that stands in with the last arguments' answer while these load.
  const headKey = windowArgs(0);
  const head = useQuery<WindowReply<T, S>, Error, WindowReply<T, S>, [string, Args]>({
    queryKey: headKey,
    queryFn: () => invokeCommand<WindowReply<T, S>>(headKey[0], headKey[1]),
    // A window is small and read whole each time; comparing it with the last answer saves nothing.
    structuralSharing: false,
    ...(gcTime !== undefined && { gcTime }),
    placeholderData: (previous, query) => (query && keepFrom?.(query.queryKey[1]) ? keepPreviousData(previous) : undefined),
  });
  // Then the windows of the rows in view, once the list's length is known.
  const count = head.data?.count ?? 0;
  const blocks: number[] = [];
  if (!head.isPlaceholderData) {
    const last = Math.min(Math.floor(range[1] / WINDOW_ROWS), Math.floor((count - 1) / WINDOW_ROWS));
    for (let b = Math.max(Math.floor(range[0] / WINDOW_ROWS), 1); b <= last; b++) blocks.push(b);
  }
  const queries = useQueries({
    queries: blocks.map((block) => {
      const key = windowArgs(block);
      return {
        queryKey: key,
        queryFn: () => invokeCommand<WindowReply<T, S>>(key[0], key[1]),
        structuralSharing: false,
        ...(gcTime !== undefined && { gcTime }),
      };
    }),
  });

  // The rows rebuilt only when a window's answer changes: `answers` names every window and when its
  // answer came (the queries array itself is new at every drawing), and the rows are kept with the
  // names they were built from. While the first window is a stand-in, the rows last built stay, not
  // a mix of two lists.
  const built = useRef<{ answers: string; rows: readonly (T | undefined)[] }>({ answers: "", rows: [] });
  const answers = `${count}|` + [head, ...queries].map((q, i) => `${i === 0 ? 0 : blocks[i - 1]}:${q.dataUpdatedAt}`).join(",");
  if (!head.isPlaceholderData && built.current.answers !== answers) {
    const out = new Array<T | undefined>(count);
    [head, ...queries].forEach((q, i) => {
      if (!q.data) return;
      const offset = (i === 0 ? 0 : blocks[i - 1]) * WINDOW_ROWS;
      q.data.rows.forEach((row, j) => {
        if (offset + j < count) out[offset + j] = row;
      });
    });
    built.current = { answers, rows: out };
  }
  const rows = built.current.rows;
  const companyRows = useMemo(() => new Set(head.data?.company_rows), [head.data]);

  return {
    rows,
    count,
    more: head.data?.more ?? false,
    sums: head.data?.sums ?? [],
    companyRows,
    isPending: head.isPending,
    isPlaceholderData: head.isPlaceholderData,
    isError: head.isError,
    onRange,
  };
}
