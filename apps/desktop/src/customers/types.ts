// The shapes of the customer replies that the screens read. Amounts are integer minor units.
import type { DocumentRow } from "../documents/types";

/** Every column of a `customers` row. */
export interface CustomerColumns {
  id: number;
  business_id: number;
  name: string;
  company: string | null;
  email: string | null;
  cc_emails: string | null;
  phone: string | null;
  website: string | null;
  tax_id: string | null;
  billing_line1: string | null;
  billing_line2: string | null;
  billing_city: string | null;
  billing_region: string | null;
  billing_postal_code: string | null;
  billing_country: string | null;
  shipping_line1: string | null;
  shipping_line2: string | null;
  shipping_city: string | null;
  shipping_region: string | null;
  shipping_postal_code: string | null;
  shipping_country: string | null;
  currency: string;
  language: string;
  payment_terms_days: number | null;
  tax_exempt: number;
  notes: string | null;
  created_at: string;
  updated_at: string;
  archived_at: string | null;
  [column: string]: unknown;
}

/** A row of `list_customers`. */
export interface CustomerRow extends CustomerColumns {
  balance: number;
  invoice_count: number;
}

export interface CustomerPayment {
  id: number;
  document_id: number;
  date: string;
  amount: number;
  method: string | null;
  reference: string | null;
  invoice_number: string;
  currency: string;
  customer_name: string;
  customer_id: number;
}

/** The reply of `get_customer`. */
export interface CustomerDetail extends CustomerColumns {
  balance: number;
  total_invoiced: number;
  total_paid: number;
  documents: DocumentRow[];
  payments: CustomerPayment[];
}
