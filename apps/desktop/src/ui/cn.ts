import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names; of two utilities that set one property the later wins, so a caller's class overrides. */
export function mergeClasses(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
