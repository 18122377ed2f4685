// How a schedule reads in lists and headers: "Monthly", or "Every 3 × quarterly".
import { useMemo } from "react";
import { useT, type Translate } from "../i18n";

export const FREQUENCIES = ["weekly", "monthly", "quarterly", "yearly"] as const;

const ENGLISH: Record<string, string> = { weekly: "Weekly", monthly: "Monthly", quarterly: "Quarterly", yearly: "Yearly" };

/** A frequency's own label; a text that is no frequency is shown as it is. */
export function frequencyName(t: Translate, frequency: string): string {
  const english = ENGLISH[frequency];
  return english ? t(`recurring.${frequency}`, english) : frequency;
}

export function frequencyLabel(t: Translate, frequency: string, interval: number | null | undefined): string {
  const name = frequencyName(t, frequency);
  if (typeof interval === "number" && interval > 1) {
    return t("recurring.every_n", "Every {{n}} × {{f}}", { n: interval, f: name.toLowerCase() });
  }
  return name;
}

export function useFrequencyLabel(): (frequency: string, interval: number | null | undefined) => string {
  const t = useT();
  return useMemo(() => (frequency: string, interval: number | null | undefined) => frequencyLabel(t, frequency, interval), [t]);
}
