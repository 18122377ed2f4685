/** A typed day count as the back end takes it: 0 when empty or not a number. */
export function dayCount(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  const text = typeof value === "string" ? value.trim() : "";
  if (text === "") return 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}
