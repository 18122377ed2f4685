// The editor's totals: `calc_document` 120 ms after the last change of a value that matters.
import { keepPreviousData } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { calcDocument } from "../api/documents";
import { useCommandQuery } from "../shell/query";
import { calcInput, hasAmountProblem, watchedText, type EditorForm, type EditorLine } from "./editorModel";
import type { CalcResult } from "./types";

export const CALC_PAUSE_MS = 120;

type Asked = { business_id: number; input: ReturnType<typeof calcInput> };

export interface LiveTotals {
  /** The last calculation that answered (null until the first). */
  result: CalcResult | null;
  /** Whether that answer still stands for what is typed: false while a typed number is refused
   *  or the newest calculation failed, when its figures must not be shown as the totals. */
  current: boolean;
  /** Why the newest calculation failed (an amount too large to total). */
  failure: string | null;
}

export function useLiveTotals(businessId: number, form: EditorForm | null, lines: EditorLine[]): LiveTotals {
  const latest = useRef({ form, lines });
  latest.current = { form, lines };
  const watched = watchedText(form, lines);
  // A number refused in its field is never sent: the back end would read "1e30" as 130 and show
  // totals for an amount nobody typed.
  const blocked = form !== null && hasAmountProblem(form, lines);

  // The query's key is what the pause let through, so typing makes no call until it stops; the
  // key also keeps a slow answer to an older calculation from replacing a newer one.
  const [asked, setAsked] = useState<Asked | null>(null);
  useEffect(() => {
    if (blocked) return;
    const timer = setTimeout(() => {
      const { form: f, lines: l } = latest.current;
      setAsked({ business_id: businessId, input: calcInput(f, l) });
    }, CALC_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [watched, businessId, blocked]);

  const calc = useCommandQuery(calcDocument, asked, { placeholderData: keepPreviousData });
  // While the next answer is on its way the last totals stay; a failure or a refused number
  // marks them as no longer holding rather than leave them standing as the totals.
  const last = useRef<CalcResult | null>(null);
  if (calc.data) last.current = calc.data;
  if (blocked) return { result: last.current, current: false, failure: null };
  if (calc.isError) return { result: last.current, current: false, failure: calc.error.message };
  return { result: last.current, current: true, failure: null };
}
