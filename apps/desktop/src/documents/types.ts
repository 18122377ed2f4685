// The shapes of the document replies that the screens read. Amounts are integer minor units of
// the row's own currency; quantities, prices, discounts and rates are decimal texts.

export type DocKind = "invoice" | "quote" | "credit_note";

export interface DiscountValue {
  kind: "percent" | "amount";
  value: string;
}

/** The columns that list rows and the read model share, with the derived status. */
export interface DocumentCore {
  id: number;
  kind: string;
  number: string;
  status: string;
  customer_id: number;
  issue_date: string;
  due_date: string | null;
  valid_until: string | null;
  reference: string | null;
  currency: string;
  subtotal: number;
  tax_total: number;
  total: number;
  paid_total: number;
  credited_total: number;
  converted_to_id: number | null;
  converted_from_id: number | null;
  display_status: string;
  balance: number;
  overdue_days: number;
}

/** A row of `list_documents`. */
export interface DocumentRow extends DocumentCore {
  customer_name: string;
  customer_company: string | null;
  customer_email: string | null;
  [column: string]: unknown;
}

export interface StoredLine {
  id?: number;
  item_id?: number | null;
  name?: string | null;
  description?: string | null;
  quantity?: string | null;
  unit?: string | null;
  unit_price?: string | null;
  discount_kind?: string | null;
  discount_value?: string | null;
  tax_ids?: unknown;
  amount?: number;
  [column: string]: unknown;
}

export interface Payment {
  id: number;
  document_id: number;
  date: string;
  amount: number;
  method: string | null;
  reference: string | null;
  notes: string | null;
}

export interface CreditApplication {
  id: number;
  credit_note_id: number;
  invoice_id: number;
  credit_note_number: string;
  invoice_number: string;
  date: string;
  amount: number;
}

export interface DocLink {
  id: number;
  kind: string;
  number: string;
}

export interface ActivityEntry {
  action: string;
  detail: string | null;
  at: string;
}

/** The read model of `get_document`. */
export interface DocumentModel extends DocumentCore {
  price_mode: string;
  tax_rounding: string;
  tax_exempt: number;
  reverse_charge: number;
  discount_kind: string | null;
  discount_value: string | null;
  notes: string | null;
  terms: string | null;
  footer: string | null;
  theme: string | null;
  language: string;
  credit_for_id: number | null;
  updated_at: string;
  lines: StoredLine[];
  payments: Payment[];
  credits: CreditApplication[];
  customer: { id: number; name: string; company?: string | null; [k: string]: unknown } | null;
  converted_from?: DocLink | null;
  converted_to?: DocLink | null;
  credit_for?: DocLink | null;
  activity: ActivityEntry[];
}

export interface CalcLine {
  gross: number;
  line_discount: number;
  amount: number;
  doc_discount: number;
  taxable: number;
  taxes: { tax_id: string; amount: number }[];
  tax_total: number;
  total: number;
}

export interface TaxBreakdownEntry {
  tax_id: string;
  name: string;
  rate: string;
  compound: boolean;
  base: number;
  amount: number;
}

/** The reply of `calc_document`. */
export interface CalcResult {
  currency: string;
  exponent: number;
  tax_inclusive: boolean;
  lines: CalcLine[];
  subtotal: number;
  line_discount_total: number;
  discount: number;
  taxable_total: number;
  tax_breakdown: TaxBreakdownEntry[];
  tax_total: number;
  total: number;
}
