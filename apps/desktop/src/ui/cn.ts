import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// `surface` is our own background utility: without being told, the merge would keep it beside a
// caller's `bg-…`, and the stylesheet's order, not the caller, would pick the colour.
const merge = extendTailwindMerge({ extend: { classGroups: { "bg-color": ["surface"] } } });

/** Joins class names; of two utilities that set one property the later wins, so a caller's class overrides. */
export function mergeClasses(...parts: ClassValue[]): string {
  return merge(clsx(parts));
}
