import * as RadixSwitch from "@radix-ui/react-switch";
import type { ReactNode } from "react";
import { mergeClasses } from "./cn";

export interface SwitchProps {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
  label?: ReactNode;
  description?: ReactNode;
  className?: string;
}

export function Switch({ checked, onCheckedChange, disabled, label, description, className }: SwitchProps) {
  const pill = (
    <RadixSwitch.Root
      checked={checked}
      onCheckedChange={onCheckedChange}
      disabled={disabled}
      className={mergeClasses(
        "relative inline-flex h-5 w-9 shrink-0 items-center rounded-full bg-[#cad5e2] transition-colors dark:bg-[#45556c]",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-brand-500/40 disabled:opacity-50",
        "data-[state=checked]:bg-brand-600 dark:data-[state=checked]:bg-brand-600",
        label == null && className,
      )}
    >
      <RadixSwitch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-white shadow transition-transform data-[state=checked]:translate-x-[18px]" />
    </RadixSwitch.Root>
  );
  if (label == null) return pill;
  return (
    <label className={mergeClasses("flex items-center justify-between gap-4 py-1.5", className)}>
      {/* A long compound word ("Artikelbeschreibungen") breaks rather than push the switch out. */}
      <span className="min-w-0 [overflow-wrap:anywhere]">
        <span className="block text-[13px] font-medium">{label}</span>
        {description != null && <span className="mt-0.5 block text-[12px] text-muted">{description}</span>}
      </span>
      {pill}
    </label>
  );
}

export interface CheckboxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: ReactNode;
  disabled?: boolean;
  className?: string;
}

export function Checkbox({ checked, onChange, label, disabled, className }: CheckboxProps) {
  return (
    <label className={mergeClasses("inline-flex items-center gap-2 text-[13px]", className)}>
      <input
        type="checkbox"
        className="size-4 accent-brand-600"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      {label}
    </label>
  );
}
