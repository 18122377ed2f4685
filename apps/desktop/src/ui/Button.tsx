import { LoaderCircle } from "lucide-react";
import { forwardRef, type ButtonHTMLAttributes } from "react";
import { mergeClasses } from "./cn";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger" | "danger-ghost" | "link";
export type ButtonSize = "sm" | "md" | "lg" | "icon";

const variants: Record<ButtonVariant, string> = {
  primary: "bg-brand-600 text-white hover:bg-brand-700 shadow-sm",
  secondary: "surface border border-app hover:bg-surface-2 shadow-xs",
  ghost: "bg-transparent hover:bg-surface-2",
  danger: "bg-danger text-white hover:bg-danger-hover shadow-sm",
  "danger-ghost": "text-danger hover:bg-danger-soft dark:hover:bg-[#460809]/40",
  link: "text-brand-600 hover:underline px-0 h-auto",
};

const sizes: Record<ButtonSize, string> = {
  sm: "h-7 px-2.5 text-[12px]",
  md: "h-[34px] px-3.5 text-[13px]",
  lg: "h-10 px-5 text-[14px]",
  icon: "h-8 w-8 p-0 text-[13px]",
};

export function buttonVariants({ variant = "secondary", size = "md" }: { variant?: ButtonVariant; size?: ButtonSize } = {}) {
  return mergeClasses(
    "inline-flex items-center justify-center gap-1.5 whitespace-nowrap rounded-lg font-medium transition-colors cursor-default select-none",
    "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-brand-500/40",
    "disabled:opacity-50 disabled:pointer-events-none",
    sizes[size],
    variants[variant],
  );
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant, size, loading = false, disabled, type = "button", className, children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      className={mergeClasses(buttonVariants({ variant, size }), className)}
      {...rest}
    >
      {loading && <LoaderCircle className="size-3.5 animate-spin" aria-hidden />}
      {children}
    </button>
  );
});
