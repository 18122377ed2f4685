import { useApp } from "./app";

/** A business's currency when it has none. */
export const DEFAULT_CURRENCY = "USD";

/** The active business's currency, else "USD". */
export function useCurrency(): string {
  return useApp().business?.currency || DEFAULT_CURRENCY;
}
