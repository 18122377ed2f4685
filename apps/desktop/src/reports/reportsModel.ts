// The seven reports as the reports page shows and exports them: their labels, their columns,
// the rows of a reply, where a row leads, and the CSV text. Pure, so the export is testable alone.
import type { Translate } from "../i18n";
import { minorToDecimalText, toCsv } from "../shell/format";

export const REPORT_KINDS = [
  "tax_summary",
  "profit_loss",
  "aging",
  "sales_by_customer",
  "sales_by_item",
  "expenses_by_category",
  "payments",
] as const;
export type ReportKind = (typeof REPORT_KINDS)[number];

/** How a cell is shown: money in the row's currency, a right-aligned number, a date, a payment method, a tax rate, or the value as received. */
export type CellKind = "money" | "number" | "date" | "method" | "rate" | "text";

export interface ReportColumn {
  key: string;
  /** A translation key and its English text, or a fixed text that is not translated. */
  label: [string, string] | string;
  cell: CellKind;
}

export type ReportRow = Record<string, unknown>;

export const KIND_TEXTS: Record<ReportKind, { label: [string, string]; description: [string, string] }> = {
  tax_summary: {
    label: ["reports.tax_summary", "Tax summary"],
    description: ["reports.tax_summary_desc", "Tax collected per rate — for your VAT/GST/sales tax return."],
  },
  profit_loss: {
    label: ["reports.profit_loss", "Profit & loss"],
    description: ["reports.profit_loss_desc", "Net sales minus expenses (excluding tax)."],
  },
  aging: {
    label: ["reports.aging", "Receivables aging"],
    description: ["reports.aging_desc", "Who owes you, and for how long. Ignores the period."],
  },
  sales_by_customer: {
    label: ["reports.sales_by_customer", "Sales by customer"],
    description: ["reports.sales_by_customer_desc", "Invoiced totals per customer."],
  },
  sales_by_item: {
    label: ["reports.sales_by_item", "Sales by item"],
    description: ["reports.sales_by_item_desc", "What you sell most."],
  },
  expenses_by_category: {
    label: ["reports.expenses_by_category", "Expenses by category"],
    description: ["reports.expenses_by_category_desc", "Where your money goes."],
  },
  payments: {
    label: ["reports.payments", "Payments received"],
    description: ["reports.payments_desc", "Every payment in the period."],
  },
};

const customer: ReportColumn = { key: "customer_name", label: ["common.customer", "Customer"], cell: "text" };
const total: ReportColumn = { key: "total", label: ["common.total", "Total"], cell: "money" };
const taxAmount = (key: string): ReportColumn => ({ key, label: ["reports.col.tax_amount", "Tax"], cell: "money" });
const amount: ReportColumn = { key: "amount", label: ["payments.amount_short", "Amount"], cell: "money" };

export const REPORT_COLUMNS: Record<ReportKind, ReportColumn[]> = {
  tax_summary: [
    { key: "name", label: ["reports.col.tax", "Tax"], cell: "text" },
    { key: "rate", label: ["reports.col.rate", "Rate %"], cell: "rate" },
    { key: "taxable", label: ["reports.col.taxable", "Taxable amount"], cell: "money" },
    taxAmount("tax"),
  ],
  profit_loss: [
    { key: "currency", label: ["common.currency", "Currency"], cell: "text" },
    { key: "income", label: ["reports.col.income", "Net sales"], cell: "money" },
    { key: "expenses", label: ["reports.col.expenses", "Expenses"], cell: "money" },
    { key: "profit", label: ["reports.col.profit", "Profit"], cell: "money" },
  ],
  // The bucket headers are figures, the same in every language.
  aging: [
    customer,
    { key: "current", label: ["reports.col.current", "Not yet due"], cell: "money" },
    { key: "d1_30", label: "1–30", cell: "money" },
    { key: "d31_60", label: "31–60", cell: "money" },
    { key: "d61_90", label: "61–90", cell: "money" },
    { key: "d90_plus", label: "90+", cell: "money" },
    total,
  ],
  sales_by_customer: [
    customer,
    { key: "invoices", label: ["customers.invoices", "Invoices"], cell: "number" },
    { key: "net", label: ["reports.col.net", "Net"], cell: "money" },
    taxAmount("tax"),
    total,
    { key: "paid", label: ["payments.paid", "Paid"], cell: "money" },
  ],
  sales_by_item: [
    { key: "name", label: ["lines.item", "Item"], cell: "text" },
    { key: "quantity", label: ["lines.qty", "Qty"], cell: "number" },
    { key: "lines", label: ["reports.col.lines", "Lines"], cell: "number" },
    { key: "amount", label: ["reports.col.net", "Net"], cell: "money" },
  ],
  expenses_by_category: [
    { key: "category", label: ["expenses.category", "Category"], cell: "text" },
    { key: "count", label: ["reports.col.count", "Count"], cell: "number" },
    taxAmount("tax"),
    amount,
  ],
  payments: [
    { key: "date", label: ["common.date", "Date"], cell: "date" },
    customer,
    { key: "invoice_number", label: ["kind.invoice", "Invoice"], cell: "text" },
    { key: "method", label: ["payments.method", "Method"], cell: "method" },
    amount,
  ],
};

export function columnLabel(t: Translate, column: ReportColumn): string {
  return typeof column.label === "string" ? column.label : t(...column.label);
}

/** The rows a reply shows: the tax summary's `rows`, any other report's array. */
export function reportRows(kind: ReportKind, reply: unknown): ReportRow[] {
  if (kind === "tax_summary") {
    const rows = (reply as { rows?: unknown } | null | undefined)?.rows;
    return Array.isArray(rows) ? rows : [];
  }
  return Array.isArray(reply) ? reply : [];
}

export interface TaxTotals {
  currency: string;
  net: number;
  tax: number;
  gross: number;
  documents: number;
}

export function taxTotals(kind: ReportKind, reply: unknown): TaxTotals[] {
  if (kind !== "tax_summary") return [];
  const totals = (reply as { totals?: unknown } | null | undefined)?.totals;
  return Array.isArray(totals) ? totals : [];
}

/** Where a click on a row leads: its customer (not from a payment), else its document, else nowhere. */
export function rowTarget(kind: ReportKind, row: ReportRow): string | null {
  const customerId = Number(row.customer_id ?? 0);
  if (kind !== "payments" && customerId !== 0 && Number.isFinite(customerId)) return `/customers/${customerId}`;
  if (row.document_id != null) return `/documents/${row.document_id}`;
  return null;
}

export function reportFileName(kind: ReportKind, from: string, to: string): string {
  return `${kind}_${from}_${to}.csv`;
}

/** The shown rows as CSV: the table's columns under their labels, money as plain decimals of
 *  the row's currency, everything else as stored, and the currency code last where no column shows it. */
export function reportCsv(kind: ReportKind, rows: ReadonlyArray<ReportRow>, t: Translate): string {
  const columns = REPORT_COLUMNS[kind];
  const money = columns.filter((c) => c.cell === "money").map((c) => c.key);
  const plain = rows.map((row) => {
    const out: ReportRow = { ...row };
    for (const key of money) out[key] = minorToDecimalText(Number(row[key] ?? 0), row.currency as string | undefined);
    return out;
  });
  const header = columns.map((c) => ({ key: c.key, label: columnLabel(t, c) }));
  if (!columns.some((c) => c.key === "currency")) header.push({ key: "currency", label: "currency" });
  return toCsv(plain, header);
}
