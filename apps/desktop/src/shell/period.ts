// The period presets of the payments page and of the other screens that filter by period.
import { monthBounds, yearBounds } from "../shell/format";

export const PERIOD_PRESETS = ["this_month", "last_month", "this_quarter", "last_quarter", "this_year", "last_year"] as const;
export type PeriodPreset = (typeof PERIOD_PRESETS)[number];

function dateText(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, "0")}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** [first day, last day] of a calendar quarter, `back` quarters before the current one. */
function quarterRange(now: Date, back: number): [string, string] {
  const first = Math.floor(now.getMonth() / 3) * 3 - 3 * back;
  // Date rolls a negative month into the previous year: January's last quarter is October–December.
  return [dateText(new Date(now.getFullYear(), first, 1)), dateText(new Date(now.getFullYear(), first + 3, 0))];
}

export function periodRange(preset: PeriodPreset, now: Date = new Date()): [string, string] {
  const pair = (r: { from: string; to: string }): [string, string] => [r.from, r.to];
  switch (preset) {
    case "this_month":
      return pair(monthBounds(0, now));
    case "last_month":
      return pair(monthBounds(-1, now));
    case "this_quarter":
      return quarterRange(now, 0);
    case "last_quarter":
      return quarterRange(now, 1);
    case "this_year":
      return pair(yearBounds(0, now));
    case "last_year":
      return pair(yearBounds(-1, now));
  }
}
