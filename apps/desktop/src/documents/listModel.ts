// What the document lists compute from their rows: the CSV export and the per-kind choices of
// the list page.
import { minorToDecimalText, toCsv } from "../shell/format";
import type { DocKind, DocumentRow } from "./types";

export const STATUS_COLOURS: Record<string, string> = {
  draft: "gray",
  sent: "blue",
  partial: "amber",
  paid: "green",
  overdue: "red",
  void: "gray",
  accepted: "green",
  declined: "red",
  expired: "amber",
  converted: "violet",
  open: "blue",
  applied: "green",
};

export function statusColour(status: string): string {
  return STATUS_COLOURS[status] ?? "gray";
}

/** The status filter's options after "All", by kind. */
export const STATUS_OPTIONS: Record<DocKind, string[]> = {
  invoice: ["draft", "unpaid", "overdue", "partial", "paid", "void"],
  quote: ["draft", "sent", "accepted", "declined", "expired", "converted"],
  credit_note: ["draft", "open", "partial", "applied", "void"],
};

export const LIST_ROUTES: Record<DocKind, string> = {
  invoice: "/invoices",
  quote: "/quotes",
  credit_note: "/credit-notes",
};

export function asKind(kind: unknown): DocKind {
  return kind === "quote" || kind === "credit_note" ? kind : "invoice";
}

/** The most rows a list shows: the list command's own limit. */
export const LIST_LIMIT = 5000;
/** How long typing must pause before the list is asked for the new search text: the answer is a
 *  window of rows, cheap enough to ask for between two keys of slow typing. */
export const SEARCH_PAUSE_MS = 60;

/** A footer sum of the list, as the list command gives it with a window. */
export interface CurrencySum {
  currency: string;
  total: number;
  balance: number;
}

const DOCUMENT_CSV_COLUMNS = [
  "number",
  "issue_date",
  "due_date",
  "customer_name",
  "reference",
  "currency",
  "tax",
  "total",
  "paid",
  "balance",
  "status",
] as const;

/** The list's export: amounts as plain decimals of the row's currency, the display status. */
export function documentsCsv(rows: ReadonlyArray<DocumentRow>): string {
  const out = rows.map((r) => ({
    number: r.number,
    issue_date: r.issue_date,
    due_date: r.due_date,
    customer_name: r.customer_name,
    reference: r.reference,
    currency: r.currency,
    tax: minorToDecimalText(r.tax_total, r.currency),
    total: minorToDecimalText(r.total, r.currency),
    paid: minorToDecimalText(r.paid_total, r.currency),
    balance: minorToDecimalText(r.balance, r.currency),
    status: r.display_status,
  }));
  return toCsv(
    out,
    DOCUMENT_CSV_COLUMNS.map((key) => ({ key, label: key })),
  );
}
