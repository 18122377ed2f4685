import { useApp } from "./app";

/** The active business's currency, else "USD". */
export function useCurrency(): string {
  return useApp().business?.currency || "USD";
}
