// Date fields whose year is outside 1000–9999: refused where they were typed. A screen that reads
// with them keeps asking with the last dates it could send, and says why beside the fields.
import { forwardRef, useRef, type InputHTMLAttributes } from "react";
import { useT } from "../i18n";
import { dateYearRefused } from "../shell/format";
import { Input } from "./fields";

export interface DateInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value"> {
  value: string;
}

/** The date field of every screen: marked invalid while its year is out of range (a sixth digit
 *  typed into the year), so no screen has to remember to check. */
export const DateInput = forwardRef<HTMLInputElement, DateInputProps>(function DateInput({ value, ...rest }, ref) {
  return <Input ref={ref} type="date" aria-invalid={dateYearRefused(value) || undefined} value={value} {...rest} />;
});

/** The message under one date field whose year is out of range; undefined while it is not. */
export function useYearError(): (date: string | null | undefined) => string | undefined {
  const t = useT();
  return (date) => (dateYearRefused(date) ? t("input.year_range", "Enter a year from 1000 to 9999") : undefined);
}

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
