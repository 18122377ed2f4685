// What the statements screen asks the back end: the arguments follow the chosen customer unless
// the user picked a currency or language, and nothing is asked while a date is missing.
import type { StatementArgs } from "../email/types";

export interface StatementCustomer {
  currency?: string | null;
  language?: string | null;
  documents?: { currency?: string | null }[];
}

export interface StatementChoice {
  customerId: number | null;
  currency: string;
  language: string;
  from: string;
  to: string;
}

export interface StatementReply {
  currency: string;
  statement: { opening_balance: number; total_debits: number; total_credits: number; closing_balance: number };
}

/** The route's `customer` parameter as an id; anything that is not a whole number gives none. */
export function customerFromQuery(raw: string | null): number | null {
  if (raw === null || !/^\s*\d+\s*$/.test(raw)) return null;
  const id = Number(raw);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

export function effectiveCurrency(choice: StatementChoice, customer?: StatementCustomer): string {
  return choice.currency || customer?.currency || "";
}

export function effectiveLanguage(choice: StatementChoice, customer?: StatementCustomer): string {
  return choice.language || customer?.language || "";
}

/** Empty choices go as null, so the back end falls back to the customer's own settings. */
export function statementArgs(choice: StatementChoice, customer?: StatementCustomer): StatementArgs | null {
  if (choice.customerId === null) return null;
  const currency = effectiveCurrency(choice, customer);
  const language = effectiveLanguage(choice, customer);
  return { customer_id: choice.customerId, currency: currency || null, from: choice.from, to: choice.to, language: language || null };
}

/** Only a complete period is previewed; the save action still sends what is there. */
export function canQuery(choice: StatementChoice): boolean {
  return choice.customerId !== null && choice.from !== "" && choice.to !== "";
}

/** The customer's currency, then those of its documents, each once, in order of first appearance. */
export function currenciesOnOffer(customer?: StatementCustomer): string[] {
  const codes = [customer?.currency, ...(customer?.documents ?? []).map((d) => d.currency)];
  return [...new Set(codes.filter((c): c is string => typeof c === "string" && c !== ""))];
}
