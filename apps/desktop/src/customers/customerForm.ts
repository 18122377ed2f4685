// The customer form's starting values and the `CustomerInput` built from it on save, plus the
// customer list's CSV export. Pure, so the rules about what is sent are testable alone.
import { toCsv } from "../shell/format";
import type { Business } from "../shell/types";

export const TEXT_MEMBERS = [
  "name",
  "company",
  "email",
  "cc_emails",
  "phone",
  "website",
  "tax_id",
  "billing_line1",
  "billing_line2",
  "billing_city",
  "billing_region",
  "billing_postal_code",
  "billing_country",
  "shipping_line1",
  "shipping_line2",
  "shipping_city",
  "shipping_region",
  "shipping_postal_code",
  "shipping_country",
  "currency",
  "language",
  "notes",
] as const;

export const SHIPPING_MEMBERS = [
  "shipping_line1",
  "shipping_line2",
  "shipping_city",
  "shipping_region",
  "shipping_postal_code",
  "shipping_country",
] as const;

export type TextMember = (typeof TEXT_MEMBERS)[number];

/** The form's state: the input members as texts, the terms as typed (or null), plus any other
 *  keys of an edited customer object, which travel along and are ignored by the back end. */
export type CustomerFormState = Record<TextMember, string> & {
  payment_terms_days: string | number | null;
  tax_exempt: boolean;
  [other: string]: unknown;
};

export function startForm(business: Business | null, customer?: Record<string, unknown> | null): CustomerFormState {
  const form = Object.fromEntries(TEXT_MEMBERS.map((m) => [m, ""])) as CustomerFormState;
  form.payment_terms_days = null;
  form.tax_exempt = false;
  form.currency = business?.currency || "USD";
  form.billing_country = business?.country || "";
  form.language = business?.locale ? business.locale.slice(0, 2) : "en";
  if (!customer) return form;
  for (const [key, value] of Object.entries(customer)) {
    if (key === "payment_terms_days") form.payment_terms_days = value as number | null;
    else if (key === "tax_exempt") form.tax_exempt = value === 1 || value === true;
    else form[key] = value === null ? "" : value;
  }
  return form;
}

/** A customer whose stored shipping address has no first line opens as "same as billing". */
export function shipsToBilling(customer?: Record<string, unknown> | null): boolean {
  return !customer?.shipping_line1;
}

/** The terms box as sent: empty or unreadable is null (the business's terms apply), else the
 *  number typed, fractions included, so that the back end's reader refuses them by name. */
export function termsValue(typed: string | number | null): number | null {
  if (typed === null) return null;
  const text = String(typed).trim();
  if (text === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export function inputFromForm(form: CustomerFormState, shipSame: boolean): Record<string, unknown> {
  const input: Record<string, unknown> = { ...form };
  if (shipSame) for (const m of SHIPPING_MEMBERS) input[m] = "";
  input.payment_terms_days = termsValue(form.payment_terms_days);
  return input;
}

/** The export's columns: their keys are also their header labels. */
export const EXPORT_COLUMNS = [
  "name",
  "company",
  "email",
  "phone",
  "website",
  "tax_id",
  "billing_line1",
  "billing_line2",
  "billing_city",
  "billing_region",
  "billing_postal_code",
  "billing_country",
  "currency",
  "language",
  "payment_terms_days",
  "notes",
] as const;

export function customersCsv(rows: ReadonlyArray<Record<string, unknown>>): string {
  return toCsv(rows, EXPORT_COLUMNS.map((key) => ({ key, label: key })));
}

/** The billing address as lines: line 1, line 2, "city, region, postal", country. */
export function addressLines(c: Partial<Record<string, string | null | unknown>>): string[] {
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  const place = [c.billing_city, c.billing_region, c.billing_postal_code].map(text).filter(Boolean).join(", ");
  return [text(c.billing_line1), text(c.billing_line2), place || null, text(c.billing_country)].filter((l): l is string => l !== null);
}
