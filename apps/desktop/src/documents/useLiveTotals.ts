// The editor's totals: `calc_document` 120 ms after the last change of a value that matters.
import { keepPreviousData } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useCommandQuery } from "../shell/query";
import { calcInput, watchedText, type EditorForm, type EditorLine } from "./editorModel";
import type { CalcResult } from "./types";

export const CALC_PAUSE_MS = 120;

type Asked = { business_id: number; input: ReturnType<typeof calcInput> };

export function useLiveTotals(businessId: number, form: EditorForm | null, lines: EditorLine[]): CalcResult | null {
  const latest = useRef({ form, lines });
  latest.current = { form, lines };
  const watched = watchedText(form, lines);

  // The query's key is what the pause let through, so typing makes no call until it stops; the
  // key also keeps a slow answer to an older calculation from replacing a newer one.
  const [asked, setAsked] = useState<Asked | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => {
      const { form: f, lines: l } = latest.current;
      setAsked({ business_id: businessId, input: calcInput(f, l) });
    }, CALC_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [watched, businessId]);

  const calc = useCommandQuery<CalcResult>("calc_document", asked ?? undefined, { enabled: asked !== null, placeholderData: keepPreviousData });
  // A failed calculation keeps the last totals on screen.
  const last = useRef<CalcResult | null>(null);
  if (calc.data) last.current = calc.data;
  return last.current;
}
