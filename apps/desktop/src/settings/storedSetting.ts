// A business setting a tab has stored goes into the cached `get_settings` answer at once: a tab
// opened next (or this one, opened again) fills from what was saved, not from the answer before.
import { useCallback } from "react";
import { getSettings } from "../api/settings";
import { useUpdateCached } from "../shell/query";
import type { Json } from "../shell/types";

export function useSettingStored(): (businessId: number, key: string, value: unknown) => void {
  const update = useUpdateCached();
  return useCallback(
    (businessId: number, key: string, value: unknown) => update(getSettings, { business_id: businessId }, (answer) => ({ ...answer, [key]: value as Json })),
    [update],
  );
}
