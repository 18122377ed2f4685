// A select of period presets; it keeps its own choice while the dates beside it are edited.
import { useState } from "react";
import { useT } from "../i18n";
import { mergeClasses, Select } from "../ui";
import { PERIOD_PRESETS, periodRange, type PeriodPreset } from "./period";

const LABELS: Record<PeriodPreset, [string, string]> = {
  this_month: ["period.this_month", "This month"],
  last_month: ["period.last_month", "Last month"],
  this_quarter: ["period.this_quarter", "This quarter"],
  last_quarter: ["period.last_quarter", "Last quarter"],
  this_year: ["period.this_year", "This year"],
  last_year: ["period.last_year", "Last year"],
};

export function PeriodPresetSelect({ onChange, id, className }: { onChange: (range: [string, string]) => void; id?: string; className?: string }) {
  const t = useT();
  const [preset, setPreset] = useState<PeriodPreset>("this_year");
  return (
    <Select
      id={id}
      // Named also where no field label stands above it (the filter bars of lists and reports).
      aria-label={t("statements.period", "Period")}
      className={mergeClasses("w-[160px]", className)}
      value={preset}
      onChange={(e) => {
        const p = e.target.value as PeriodPreset;
        setPreset(p);
        onChange(periodRange(p));
      }}
    >
      {PERIOD_PRESETS.map((p) => (
        <option key={p} value={p}>
          {t(...LABELS[p])}
        </option>
      ))}
    </Select>
  );
}
