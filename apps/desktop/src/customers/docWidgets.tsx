// The document widgets these screens show. They stand in here until the document screens bring
// the shared ones; the screens import them from this one place only.
import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import { useT, type Translate } from "../i18n";
import { statusColour } from "../documents/listModel";
import { blurMoneyText } from "../documents/moneyText";
import { useApp } from "../shell/app";
import { normalizeAmountText } from "../shell/format";
import { goBack } from "../shell/router";
import { Badge, Input, mergeClasses, Select } from "../ui";

export { CountrySelect, CurrencySelect } from "../shell/selects";

export function BackLink({ fallback, label }: { fallback: string; label: string }) {
  return (
    <button type="button" onClick={() => goBack(fallback)} className="mb-1 inline-flex items-center gap-1 text-[12px] text-muted hover:text-text">
      <ArrowLeft className="size-3.5" aria-hidden />
      {label}
    </button>
  );
}

export function StatusBadge({ status }: { status: string }) {
  const t = useT();
  return <Badge color={statusColour(status)}>{t(`status.${status}`, status)}</Badge>;
}

export function kindLabel(t: Translate, kind: string): string {
  if (kind === "quote") return t("kind.quote", "Quote");
  if (kind === "credit_note") return t("kind.credit_note", "Credit note");
  return t("kind.invoice", "Invoice");
}

export function DocumentLanguageSelect({ value, onChange, id }: { value: string; onChange: (code: string) => void; id?: string }) {
  const { ref } = useApp();
  const known = ref.document_languages.some((l) => l.code === value);
  return (
    <Select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
      {!known && <option value={value}>{value}</option>}
      {ref.document_languages.map((l) => (
        <option key={l.code} value={l.code}>
          {l.name}
        </option>
      ))}
    </Select>
  );
}

export interface MoneyInputProps extends Omit<React.InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> {
  value: string;
  onChange: (text: string) => void;
  currency?: string;
  align?: "left" | "right";
}

/** A decimal text box: what is typed is reported as plain decimal text; leaving it tidies the decimals. */
export function MoneyInput({ value, onChange, currency, align = "right", className, ...rest }: MoneyInputProps) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <Input
      {...rest}
      inputMode="decimal"
      value={text}
      className={mergeClasses(align === "right" && "tabular text-right", className)}
      onChange={(e) => {
        setText(e.target.value);
        const norm = normalizeAmountText(e.target.value);
        if (norm !== "" || e.target.value.trim() === "") onChange(norm);
      }}
      onBlur={() => {
        const tidy = blurMoneyText(text, currency);
        setText(tidy);
        onChange(tidy);
      }}
    />
  );
}
