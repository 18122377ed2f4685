// Date fields whose year is outside 1000–9999: refused where they were typed. A screen that reads
// with them keeps asking with the last dates it could send, and says why beside the fields.
import { useRef } from "react";
import { useT } from "../i18n";
import { dateYearRefused } from "../shell/format";

/** `value` while `accepted`, else the last value that was. */
export function useLastAccepted<T>(value: T, accepted: boolean): T {
  const last = useRef(value);
  if (accepted) last.current = value;
  return last.current;
}

/** The refusal beside a row of date fields, shown while one of `dates` has a year out of range. */
export function YearRefusal({ dates }: { dates: string[] }) {
  const t = useT();
  if (!dates.some(dateYearRefused)) return null;
  return (
    <span role="alert" className="text-[11px] text-danger">
      {t("input.year_range", "Enter a year from 1000 to 9999")}
    </span>
  );
}
