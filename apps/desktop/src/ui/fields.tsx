import {
  cloneElement,
  forwardRef,
  isValidElement,
  useId,
  type InputHTMLAttributes,
  type ReactElement,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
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

/** A select drawn as one box (its arrow is the box's background), so a width given to it is the
 *  width it takes in a row, arrow included. */
export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className, children, ...rest },
  ref,
) {
  return (
    <select ref={ref} className={mergeClasses(fieldLook, "select-arrow h-[34px] appearance-none pr-8", className)} {...rest}>
      {children}
    </select>
  );
});

export interface WrappingSelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "children" | "value"> {
  value: string;
  /** The options as [value, label]. */
  options: readonly (readonly [string, string])[];
}

/** A `Select` for a column too narrow for its longest option: the chosen option shows whole, over
 *  as many lines as it needs, in a box drawn like the select, and the native select (its list, its
 *  keys, its name) lies transparent over that box. */
export const WrappingSelect = forwardRef<HTMLSelectElement, WrappingSelectProps>(function WrappingSelect({ className, value, options, ...rest }, ref) {
  return (
    <div className={mergeClasses("group relative", className)}>
      <div
        aria-hidden
        data-select-value
        className={mergeClasses(
          fieldLook,
          "select-arrow min-h-[34px] py-[7px] pr-8 leading-[18px] break-words",
          "group-focus-within:border-brand-500 group-focus-within:ring-2 group-focus-within:ring-brand-500/20 group-has-disabled:opacity-60",
        )}
      >
        {options.find(([v]) => v === value)?.[1] ?? ""}
      </div>
      <select ref={ref} value={value} className="absolute inset-0 size-full cursor-pointer appearance-none opacity-0 disabled:cursor-default" {...rest}>
        {options.map(([v, label]) => (
          <option key={v} value={v}>
            {label}
          </option>
        ))}
      </select>
    </div>
  );
});

const labelLook = "mb-1 block text-[12px] font-medium text-muted";

export function Label({ className, children, ...rest }: React.LabelHTMLAttributes<HTMLLabelElement>) {
  return (
    <label className={mergeClasses(labelLook, className)} {...rest}>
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
  /** The id of the control the label names, where the field holds more than that one control. */
  htmlFor?: string;
  /** The label names a group of controls that carry labels of their own (a row of checkboxes). */
  group?: boolean;
  children: ReactNode;
}

/** A labelled control; an error replaces the hint. The label is tied to the control, so a click on
 *  it reaches the control and the control has the label as its name: a lone child keeps its own id
 *  or is given one; a field of several controls names the one with `htmlFor`. */
export function Field({ label, hint, error, required, className, htmlFor, group, children }: FieldProps) {
  const ownId = useId();
  const lone = htmlFor == null && !group && isValidElement<{ id?: string }>(children) ? (children as ReactElement<{ id?: string }>) : null;
  const control = lone && lone.props.id == null ? cloneElement(lone, { id: ownId }) : children;
  const text = (
    <>
      {label}
      {required && <span className="text-asterisk"> *</span>}
    </>
  );
  return (
    <div
      role={group ? "group" : undefined}
      aria-labelledby={group && label != null ? `${ownId}-label` : undefined}
      className={mergeClasses("min-w-0", className)}
    >
      {label != null &&
        (group ? (
          <span id={`${ownId}-label`} className={labelLook}>
            {text}
          </span>
        ) : (
          <Label htmlFor={htmlFor ?? lone?.props.id ?? ownId}>{text}</Label>
        ))}
      {control}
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
