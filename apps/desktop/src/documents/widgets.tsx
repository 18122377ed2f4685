// Small document widgets shared by many screens: status badge and labels, the back link, the
// money field and the document-language select (the currency and country selects live in the
// shell, which the onboarding needs before any document screen exists).
import { ArrowLeft } from "lucide-react";
import { forwardRef, useCallback, useEffect, useRef, useState, type InputHTMLAttributes } from "react";
import { useT, type Translate } from "../i18n";
import { useApp } from "../shell/app";
import { normalizeAmountText } from "../shell/format";
import { goBack } from "../shell/router";
import { Badge, Input, mergeClasses, Select } from "../ui";
import { statusColour } from "./listModel";
import { blurMoneyText } from "./moneyText";

export { CountrySelect, CurrencySelect } from "../shell/selects";

export function useStatusLabel(): (status: string) => string {
  const t = useT();
  return useCallback((status: string) => t(`status.${status}`, status), [t]);
}

export function StatusBadge({ status }: { status: string }) {
  const label = useStatusLabel();
  return <Badge color={statusColour(status)}>{label(status)}</Badge>;
}

export function kindLabel(t: Translate, kind: string): string {
  if (kind === "quote") return t("kind.quote", "Quote");
  if (kind === "credit_note") return t("kind.credit_note", "Credit note");
  return t("kind.invoice", "Invoice");
}

export function BackLink({ fallback, label }: { fallback: string; label: string }) {
  return (
    <button
      type="button"
      onClick={() => goBack(fallback)}
      className="mb-1 inline-flex items-center gap-1 text-[12px] text-muted hover:text-text"
    >
      <ArrowLeft className="size-3.5" aria-hidden />
      {label}
    </button>
  );
}

export interface MoneyInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> {
  value: string;
  onChange: (value: string) => void;
  currency?: string | null;
  align?: "right" | "left";
}

/** A decimal field: shows what is typed, reports the normalised number, and tidies the text
 *  to the currency's decimals when left. */
export const MoneyInput = forwardRef<HTMLInputElement, MoneyInputProps>(function MoneyInput(
  { value, onChange, currency, align = "right", className, onBlur, ...rest },
  ref,
) {
  const [text, setText] = useState(value);
  // A value the owner sets from outside replaces the text; the echo of what was just typed does not.
  const reported = useRef(value);
  useEffect(() => {
    if (value !== reported.current) setText(value);
    reported.current = value;
  }, [value]);
  const report = (v: string) => {
    reported.current = v;
    onChange(v);
  };
  return (
    <Input
      ref={ref}
      inputMode="decimal"
      autoComplete="off"
      className={mergeClasses(align === "right" && "tabular text-right", className)}
      value={text}
      onChange={(e) => {
        const typed = e.target.value;
        setText(typed);
        const norm = normalizeAmountText(typed);
        if (norm !== "" || typed.trim() === "") report(norm);
      }}
      onBlur={(e) => {
        const shown = blurMoneyText(text, currency);
        setText(shown);
        // Text without a number leaves an empty field; the owner learns of it, so both agree.
        if (shown !== value) report(shown);
        onBlur?.(e);
      }}
      {...rest}
    />
  );
});

export function DocumentLanguageSelect({ value, onChange, id }: { value: string; onChange: (code: string) => void; id?: string }) {
  const { ref } = useApp();
  return (
    <Select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
      {ref.document_languages.map((l) => (
        <option key={l.code} value={l.code}>
          {l.name}
        </option>
      ))}
    </Select>
  );
}
