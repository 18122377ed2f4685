// The editor's totals: `calc_document` 120 ms after the last change of a value that matters.
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../shell/bridge";
import { calcInput, watchedText, type EditorForm, type EditorLine } from "./editorModel";
import type { CalcResult } from "./types";

export const CALC_PAUSE_MS = 120;

export function useLiveTotals(businessId: number, form: EditorForm | null, lines: EditorLine[]): CalcResult | null {
  const [result, setResult] = useState<CalcResult | null>(null);
  const latest = useRef({ form, lines });
  latest.current = { form, lines };
  const sent = useRef(0);
  const watched = watchedText(form, lines);

  useEffect(() => {
    const timer = setTimeout(() => {
      const seq = ++sent.current;
      const { form: f, lines: l } = latest.current;
      invokeCommand<CalcResult>("calc_document", { business_id: businessId, input: calcInput(f, l) }).then(
        // A slow answer to an older calculation never replaces a newer one.
        (r) => seq === sent.current && setResult(r),
        () => {},
      );
    }, CALC_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [watched, businessId]);

  return result;
}
