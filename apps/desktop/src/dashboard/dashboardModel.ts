// The `dashboard` reply and the shape its twelve months take in the chart.
import type { DocumentRow } from "../documents/types";
import type { RecurringProfile } from "../recurring/recurringModel";
import { formatLocale } from "../shell/format";

export interface MonthFigures {
  month: string;
  invoiced: number;
  received: number;
  expenses: number;
}

export interface DashboardReply {
  currency: string;
  currencies: string[];
  received_month: number;
  received_year: number;
  invoiced_month: number;
  outstanding: number;
  overdue: number;
  overdue_count: number;
  draft_count: number;
  open_quotes: number;
  expenses_month: number;
  monthly: MonthFigures[];
  top_customers: { id: number; name: string; total: number }[];
  recent: DocumentRow[];
  overdue_list: DocumentRow[];
  recurring_upcoming: RecurringProfile[];
}

export interface ChartEntry {
  label: string;
  invoiced: number;
  received: number;
  expenses: number;
}

/** "2025-03" as the locale's short month name ("Mar", "mars", "März"); a label that is no month stays as it is. */
export function shortMonth(month: string, locale: string = formatLocale()): string {
  const m = /^(\d{4})-(\d{2})$/.exec(month);
  if (!m) return month;
  const first = new Date(2000, 0, 1);
  first.setFullYear(Number(m[1]), Number(m[2]) - 1, 1);
  return new Intl.DateTimeFormat(locale, { month: "short" }).format(first);
}

/** One bar group per month, in the reply's order (oldest first), amounts unchanged. */
export function chartData(monthly: ReadonlyArray<MonthFigures>, locale: string = formatLocale()): ChartEntry[] {
  return monthly.map((m) => ({ label: shortMonth(m.month, locale), invoiced: m.invoiced, received: m.received, expenses: m.expenses }));
}
