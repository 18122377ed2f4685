// The payment dialog's starting values, and the payments page's totals and export.
import { minorToDecimalText, todayText, toCsv } from "../shell/format";
import type { Payment } from "../documents/types";

export interface PaymentRow extends Payment {
  currency: string;
  customer_name: string;
  customer_id: number;
  invoice_number: string;
}

export interface PaymentForm {
  date: string;
  amount: string;
  method: string;
  reference: string;
  notes: string;
}

/** An edited payment starts from its own values; a new one from today and the balance due. */
export function paymentForm(doc: { currency: string; balance: number }, payment?: Payment | null): PaymentForm {
  if (payment) {
    return {
      date: payment.date,
      amount: minorToDecimalText(payment.amount, doc.currency),
      method: payment.method ?? "",
      reference: payment.reference ?? "",
      notes: payment.notes ?? "",
    };
  }
  return {
    date: todayText(),
    amount: minorToDecimalText(Math.max(doc.balance, 0), doc.currency),
    method: "bank_transfer",
    reference: "",
    notes: "",
  };
}

/** The balance this payment may cover: an edited payment's own amount counts as available. */
export function availableBalance(doc: { balance: number }, payment?: Payment | null): number {
  return doc.balance + (payment ? payment.amount : 0);
}

/** Sums of the amounts per currency, in the order of first appearance. */
export function paymentTotals(rows: ReadonlyArray<Pick<PaymentRow, "currency" | "amount">>): { currency: string; total: number }[] {
  const sums = new Map<string, number>();
  for (const r of rows) sums.set(r.currency, (sums.get(r.currency) ?? 0) + r.amount);
  return [...sums].map(([currency, total]) => ({ currency, total }));
}

const PAYMENT_CSV_COLUMNS = ["date", "customer_name", "invoice_number", "currency", "amount", "method", "reference", "notes"];

export function paymentsCsv(rows: ReadonlyArray<PaymentRow>): string {
  return toCsv(
    rows.map((r) => ({ ...r, amount: minorToDecimalText(r.amount, r.currency) })),
    PAYMENT_CSV_COLUMNS.map((key) => ({ key, label: key })),
  );
}
