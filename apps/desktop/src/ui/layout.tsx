import { LoaderCircle } from "lucide-react";
import type { HTMLAttributes, ReactNode, Ref, TdHTMLAttributes, ThHTMLAttributes } from "react";
import { mergeClasses } from "./cn";

interface CardProps extends Omit<HTMLAttributes<HTMLDivElement>, "title"> {
  title?: ReactNode;
  actions?: ReactNode;
  padded?: boolean;
}

export function Card({ title, actions, padded = true, className, children, ...rest }: CardProps) {
  return (
    <div className={mergeClasses("surface rounded-xl border border-app shadow-xs", className)} {...rest}>
      {(title != null || actions != null) && (
        // Actions that leave the title too little room go under it, inside the card.
        <div className="flex flex-wrap items-center justify-between gap-3 border-b border-app px-4 py-3">
          <h3 className="min-w-0 flex-[1_1_10rem] text-[13px] font-semibold">{title}</h3>
          {actions != null && <div className="flex min-w-0 flex-wrap items-center gap-2">{actions}</div>}
        </div>
      )}
      <div className={padded ? "p-4" : undefined}>{children}</div>
    </div>
  );
}

interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  back?: ReactNode;
  className?: string;
}

export function PageHeader({ title, subtitle, actions, back, className }: PageHeaderProps) {
  return (
    <div className={mergeClasses("mb-5 flex flex-wrap items-center justify-between gap-3", className)}>
      <div className="flex min-w-0 items-center gap-2">
        {back}
        <div className="min-w-0">
          <h1 className="truncate text-[20px] font-semibold tracking-tight">{title}</h1>
          {subtitle != null && <p className="text-[13px] text-muted">{subtitle}</p>}
        </div>
      </div>
      {actions != null && <div className="flex flex-wrap items-center gap-2">{actions}</div>}
    </div>
  );
}

const badgeColours: Record<string, string> = {
  gray: "bg-[#f1f5f9] text-[#314158] dark:bg-[#1d293d] dark:text-[#cad5e2]",
  blue: "bg-[#eff6ff] text-[#1447e6] dark:bg-[#162456]/50 dark:text-[#90c5ff]",
  green: "bg-[#ecfdf5] text-[#007956] dark:bg-[#002c22]/50 dark:text-[#5ee9b5]",
  amber: "bg-[#fffbeb] text-[#b75000] dark:bg-[#461901]/50 dark:text-[#ffd236]",
  red: "bg-[#fef2f2] text-[#bf000f] dark:bg-[#460809]/50 dark:text-[#ffa3a3]",
  violet: "bg-[#f5f3ff] text-[#7008e7] dark:bg-[#2f0d68]/50 dark:text-[#c4b4ff]",
};

export function Badge({ color = "gray", className, ...rest }: HTMLAttributes<HTMLSpanElement> & { color?: string }) {
  return (
    <span
      className={mergeClasses(
        "inline-flex items-center rounded-full px-2 py-0.5 text-[11px] font-medium",
        badgeColours[color] ?? badgeColours.gray,
        className,
      )}
      {...rest}
    />
  );
}

export function Spinner({ className }: { className?: string }) {
  return <LoaderCircle className={mergeClasses("size-4 animate-spin text-muted", className)} aria-hidden />;
}

export function LoadingBlock({ className }: { className?: string }) {
  return (
    <div className={mergeClasses("flex h-40 items-center justify-center", className)} role="status" aria-busy="true">
      <Spinner className="size-5" />
    </div>
  );
}

interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  className?: string;
}

export function EmptyState({ icon, title, description, action, className }: EmptyStateProps) {
  return (
    <div className={mergeClasses("flex flex-col items-center py-14 text-center", className)}>
      {icon != null && (
        <div className="mb-3 flex size-11 items-center justify-center rounded-xl bg-brand-50 text-brand-600 [&_svg]:size-5">{icon}</div>
      )}
      <h3 className="text-[14px] font-semibold">{title}</h3>
      {description != null && <p className="mt-1 max-w-sm text-[13px] text-muted">{description}</p>}
      {action != null && <div className="mt-4">{action}</div>}
    </div>
  );
}

/** `boxRef` is given the box around the table, the width its columns have to share; that box
 *  takes its width from around it alone, so that columns set from its width never widen it. */
export function Table({ className, boxRef, ...rest }: HTMLAttributes<HTMLTableElement> & { boxRef?: Ref<HTMLDivElement> }) {
  return (
    <div ref={boxRef} className={mergeClasses("w-full overflow-x-auto", boxRef && "[contain:inline-size]")}>
      <table className={mergeClasses("w-full border-collapse text-[13px]", className)} {...rest} />
    </div>
  );
}

type Align = "left" | "center" | "right";
const alignClass = (a: Align) => (a === "right" ? "text-right" : a === "center" ? "text-center" : "text-left");

export function Th({ align = "left", className, ...rest }: ThHTMLAttributes<HTMLTableCellElement> & { align?: Align }) {
  return (
    <th
      className={mergeClasses(
        "border-b border-app px-3 py-2 text-[11px] font-semibold tracking-wider whitespace-nowrap text-muted uppercase",
        alignClass(align),
        className,
      )}
      {...rest}
    />
  );
}

export function Td({ align = "left", className, ...rest }: TdHTMLAttributes<HTMLTableCellElement> & { align?: Align }) {
  return (
    <td
      className={mergeClasses("border-b border-app px-3 py-2.5 align-middle", alignClass(align), align === "right" && "tabular", className)}
      {...rest}
    />
  );
}

export function Tr({ onClick, className, ...rest }: HTMLAttributes<HTMLTableRowElement>) {
  return <tr onClick={onClick} className={mergeClasses(onClick && "cursor-pointer hover:bg-surface-2", className)} {...rest} />;
}

interface StatCardProps {
  label: ReactNode;
  value: ReactNode;
  sub?: ReactNode;
  tone?: "red" | "green";
  className?: string;
}

export function StatCard({ label, value, sub, tone, className }: StatCardProps) {
  return (
    <Card className={className}>
      <div className="text-[12px] font-medium text-muted">{label}</div>
      <div className={mergeClasses("tabular mt-1 text-[20px] font-semibold", tone === "red" && "text-danger", tone === "green" && "text-success")}>
        {value}
      </div>
      {sub != null && <div className="mt-0.5 text-[12px] text-muted">{sub}</div>}
    </Card>
  );
}
