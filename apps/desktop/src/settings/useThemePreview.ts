// The design tab's live preview: one render 200 ms after the last change. The query's key is the
// design asked for, so an older answer arriving after a newer one (renders are serialised in the
// back end, not first-in first-out) never replaces what is shown.
import { keepPreviousData } from "@tanstack/react-query";
import { useMemo, useRef } from "react";
import { previewTheme } from "../api/settings";
import { useApp } from "../shell/app";
import { useReportedError } from "../shell/failure";
import { useCommandQuery } from "../shell/query";
import { useDebouncedValue } from "../shell/useDebouncedValue";
import type { Design } from "./designModel";

export const PREVIEW_DELAY_MS = 200;

export function useThemePreview(design: Design | null, kind: string): { image: string; previewing: boolean } {
  const { businessId } = useApp();
  const wanted = useMemo(() => (design === null ? null : { business_id: businessId, config: design, kind }), [businessId, design, kind]);
  const asked = useDebouncedValue(wanted, PREVIEW_DELAY_MS);
  // gcTime 0: a preview is a whole page image, not kept once the design has moved on.
  const preview = useCommandQuery(previewTheme, asked, { placeholderData: keepPreviousData, gcTime: 0 });
  useReportedError(preview.error);
  // A failed render leaves the last image standing.
  const last = useRef("");
  if (preview.data) last.current = preview.data;
  return { image: last.current, previewing: wanted !== asked || preview.isFetching };
}
