// Small document widgets shared by many screens: status badge and labels, the back link, the
// money field and the document-language select (the currency and country selects live in the
// shell, which the onboarding needs before any document screen exists).
import { ArrowLeft, SearchX } from "lucide-react";
import { forwardRef, useCallback, useEffect, useId, useRef, useState, type InputHTMLAttributes } from "react";
import { useT, type Translate } from "../i18n";
import { useApp } from "../shell/app";
import { amountTextProblem, localDecimalText, normalizeAmountText, type AmountProblem } from "../shell/format";
import { goBack, navigate } from "../shell/router";
import { Badge, Button, EmptyState, Input, mergeClasses, Select } from "../ui";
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

/** What a page shows instead of a record that cannot be read (deleted, another business's, a
 *  mistyped address): why, and the way back to its list. */
export function MissingRecord({ error, backTo, backLabel }: { error: Error; backTo: string; backLabel: string }) {
  const t = useT();
  const notFound = error.message === "not found";
  return (
    <EmptyState
      icon={<SearchX />}
      title={notFound ? t("missing.title", "Not found") : t("missing.failed", "This page could not be loaded")}
      description={notFound ? t("missing.desc", "It may have been deleted, or it belongs to another business.") : error.message}
      action={
        <Button onClick={() => navigate(backTo)}>
          <ArrowLeft className="size-3.5" aria-hidden />
          {backLabel}
        </Button>
      }
    />
  );
}

export interface MoneyInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> {
  value: string;
  onChange: (value: string) => void;
  currency?: string | null;
  align?: "right" | "left";
  /** Classes of the box around the field and its message (the field itself takes `className`). */
  boxClassName?: string;
}

/** The message under a typed number that cannot be taken, in the locale's own notation. */
export function useAmountProblemText(): (problem: AmountProblem | null) => string | null {
  const t = useT();
  return (problem) => {
    if (problem === "too_large") return t("input.too_large", "This number is too large");
    if (problem === "not_a_number") return t("input.not_a_number", "Type a number, such as {{example}}", { example: localDecimalText("1234.50") });
    return null;
  };
}

/** A decimal field: shows what is typed and reports the normalised number; a text that is no
 *  number, or too large, is reported as typed and refused in place with a message, so its owner
 *  can refuse to send it. When left, a number is tidied to the currency's decimals, written with
 *  the locale's decimal mark. */
export const MoneyInput = forwardRef<HTMLInputElement, MoneyInputProps>(function MoneyInput(
  { value, onChange, currency, align = "right", className, boxClassName, onBlur, ...rest },
  ref,
) {
  const problemText = useAmountProblemText();
  const messageId = useId();
  const [text, setText] = useState(() => localDecimalText(value));
  // A value the owner sets from outside replaces the text; the echo of what was just typed does not.
  const reported = useRef(value);
  useEffect(() => {
    if (value !== reported.current) setText(localDecimalText(value));
    reported.current = value;
  }, [value]);
  const report = (v: string) => {
    reported.current = v;
    onChange(v);
  };
  const message = problemText(amountTextProblem(text, currency));
  return (
    <div className={mergeClasses("w-full", boxClassName)}>
      <Input
        ref={ref}
        inputMode="decimal"
        autoComplete="off"
        aria-invalid={message ? true : undefined}
        aria-describedby={message ? messageId : undefined}
        className={mergeClasses(align === "right" && "tabular text-right", className)}
        value={text}
        onChange={(e) => {
          const typed = e.target.value;
          setText(typed);
          report(amountTextProblem(typed, currency) ? typed.trim() : normalizeAmountText(typed));
        }}
        onBlur={(e) => {
          if (!amountTextProblem(text, currency)) {
            const canonical = blurMoneyText(text, currency);
            setText(localDecimalText(canonical));
            if (canonical !== value) report(canonical);
          }
          onBlur?.(e);
        }}
        {...rest}
      />
      {message && (
        <p id={messageId} role="alert" className="mt-1 text-left text-[11px] leading-tight text-danger">
          {message}
        </p>
      )}
    </div>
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
