import { ChevronDown } from "lucide-react";
import { forwardRef, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { mergeClasses } from "./cn";

const fieldLook =
  "w-full rounded-lg border border-app surface px-3 text-[13px] text-text outline-none placeholder:text-muted/70 " +
  "focus:border-brand-500 focus:ring-2 focus:ring-brand-500/20 disabled:opacity-60 " +
  // A value refused where it was typed (a number with letters, a term out of range).
  "aria-invalid:border-danger aria-invalid:focus:border-danger aria-invalid:focus:ring-danger/20";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input(
  { className, type = "text", spellCheck, ...rest },
  ref,
) {
  return (
    <input
      ref={ref}
      type={type}
      spellCheck={type === "text" ? spellCheck : false}
      className={mergeClasses(fieldLook, "h-[34px]", className)}
      {...rest}
    />
  );
});

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function Textarea(
  { className, ...rest },
  ref,
) {
  return <textarea ref={ref} className={mergeClasses(fieldLook, "min-h-[72px] resize-y py-2", className)} {...rest} />;
});

export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className, children, ...rest },
  ref,
) {
  return (
    <div className="relative w-full">
      <select ref={ref} className={mergeClasses(fieldLook, "h-[34px] appearance-none pr-8", className)} {...rest}>
        {children}
      </select>
      <ChevronDown className="pointer-events-none absolute top-1/2 right-2.5 size-3.5 -translate-y-1/2 text-muted" aria-hidden />
    </div>
  );
});

export function Label({ className, children, ...rest }: React.LabelHTMLAttributes<HTMLLabelElement>) {
  return (
    <label className={mergeClasses("mb-1 block text-[12px] font-medium text-muted", className)} {...rest}>
      {children}
    </label>
  );
}

export interface FieldProps {
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  className?: string;
  children: ReactNode;
}

/** A labelled control; an error replaces the hint. */
export function Field({ label, hint, error, required, className, children }: FieldProps) {
  return (
    <div className={mergeClasses("min-w-0", className)}>
      {label != null && (
        <Label>
          {label}
          {required && <span className="text-asterisk"> *</span>}
        </Label>
      )}
      {children}
      {error ? (
        <p className="mt-1 text-[11px] text-danger">{error}</p>
      ) : hint ? (
        <p className="mt-1 text-[11px] text-muted">{hint}</p>
      ) : null}
    </div>
  );
}

export interface SearchInputProps {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  className?: string;
}

export function SearchInput({ value, onChange, placeholder, className }: SearchInputProps) {
  return (
    <Input
      type="search"
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
      className={mergeClasses("max-w-[320px]", className)}
    />
  );
}
