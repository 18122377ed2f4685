// The money field: a decimal typed in the locale's notation, refused in place while it is no
// number, and tidied to the currency's decimals when left.
import { forwardRef, useEffect, useId, useRef, useState, type InputHTMLAttributes } from "react";
import { useT } from "../i18n";
import { amountTextProblem, localDecimalText, normalizeAmountText, type AmountProblem } from "../shell/format";
import { mergeClasses } from "./cn";
import { Input } from "./fields";
import { blurMoneyText } from "./moneyText";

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
