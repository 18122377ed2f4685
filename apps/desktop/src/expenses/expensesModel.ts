// The expense dialog's form and what Save sends, and the expenses page's CSV. Pure, so the
// amounts sent and the exported text are testable alone.
import { amountTextToMinor, minorToDecimalText, todayText, toCsv } from "../shell/format";

/** A row of `list_expenses`: the stored columns with the category's and the customer's names. */
export interface ExpenseRow {
  id: number;
  business_id: number;
  date: string;
  category_id: number | null;
  vendor: string | null;
  description: string | null;
  amount: number;
  tax_amount: number;
  currency: string;
  payment_method: string | null;
  reference: string | null;
  customer_id: number | null;
  receipt_path: string | null;
  notes: string | null;
  created_at: string;
  category_name: string | null;
  customer_name: string | null;
}

export interface ExpenseCategory {
  id: number;
  business_id: number;
  name: string;
}

/** The dialog's fields as text; select values are "" for none. Other columns of an edited row ride along. */
export interface ExpenseForm {
  date: string;
  category_id: string;
  vendor: string;
  description: string;
  amount: string;
  tax_amount: string;
  currency: string;
  payment_method: string;
  customer_id: string;
  notes: string;
  reference: string | null;
  receipt_path: string | null;
  [column: string]: unknown;
}

const idText = (id: number | null | undefined) => (id == null ? "" : String(id));

/** An edited expense starts from its row; a new one from today, the first category by name and a card payment. */
export function expenseForm(row: ExpenseRow | null, categories: ReadonlyArray<ExpenseCategory>, currency: string): ExpenseForm {
  if (row) {
    return {
      ...row,
      category_id: idText(row.category_id),
      vendor: row.vendor ?? "",
      description: row.description ?? "",
      amount: minorToDecimalText(row.amount, row.currency),
      tax_amount: minorToDecimalText(row.tax_amount, row.currency),
      payment_method: row.payment_method ?? "",
      customer_id: idText(row.customer_id),
      notes: row.notes ?? "",
    };
  }
  return {
    date: todayText(),
    category_id: idText(categories[0]?.id),
    vendor: "",
    description: "",
    amount: "",
    tax_amount: "",
    currency,
    payment_method: "card",
    customer_id: "",
    notes: "",
    reference: null,
    receipt_path: null,
  };
}

const idOf = (text: string) => (text === "" ? null : Number(text));

/** The `ExpenseInput` of a form: amounts in minor units of the form's currency, ids as numbers or null.
 *  The back end trims the texts and stores an empty one as nothing. */
export function expenseInput(form: ExpenseForm): Record<string, unknown> {
  return {
    ...form,
    amount: amountTextToMinor(form.amount, form.currency),
    tax_amount: amountTextToMinor(form.tax_amount, form.currency),
    category_id: idOf(form.category_id),
    customer_id: idOf(form.customer_id),
    payment_method: form.payment_method === "" ? null : form.payment_method,
  };
}

/** The file name of a picked path, whichever separator it uses. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export const RECEIPT_FILTER = { name: "Receipt", extensions: ["pdf", "png", "jpg", "jpeg", "webp", "heic"] };

const EXPENSE_CSV_COLUMNS = [
  "date",
  "category_name",
  "vendor",
  "description",
  "currency",
  "amount",
  "tax_amount",
  "payment_method",
  "reference",
  "customer_name",
  "notes",
];

export function expensesCsv(rows: ReadonlyArray<ExpenseRow>): string {
  return toCsv(
    rows.map((r) => ({ ...r, amount: minorToDecimalText(r.amount, r.currency), tax_amount: minorToDecimalText(r.tax_amount, r.currency) })),
    EXPENSE_CSV_COLUMNS.map((key) => ({ key, label: key })),
  );
}
