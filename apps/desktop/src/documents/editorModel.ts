// The editor's form and lines, and the document record built from them for `calc_document`
// and `save_document`. Pure functions, so the rules that decide what is sent are testable alone.
import { amountTextProblem, dateYearRefused } from "../shell/format";
import type { DiscountValue, DocumentModel, StoredLine } from "./types";

export interface EditorForm {
  kind: string;
  customer_id: number | null;
  number: string;
  issue_date: string;
  due_date: string;
  valid_until: string;
  reference: string;
  currency: string;
  language: string;
  price_mode: string;
  tax_exempt: boolean;
  reverse_charge: boolean;
  discount: DiscountValue | null;
  notes: string;
  terms: string;
  footer: string;
  theme: string;
  credit_for_id: number | null;
}

export interface EditorLine {
  key: string;
  item_id: number | null;
  name: string;
  description: string;
  quantity: string;
  unit: string;
  unit_price: string;
  discount: DiscountValue | null;
  tax_ids: string[];
}

export type SentLine = Omit<EditorLine, "key">;

let counter = 0;

/** A page-local key: unique among the lines of one page, never sent. */
export function lineKey(stored?: number): string {
  counter += 1;
  return `l${stored ?? Date.now()}-${counter}`;
}

export function blankLine(taxIds: string[] = []): EditorLine {
  return {
    key: lineKey(),
    item_id: null,
    name: "",
    description: "",
    quantity: "1",
    unit: "",
    unit_price: "",
    discount: null,
    tax_ids: [...taxIds],
  };
}

/** A decimal text that reads as a number other than zero (an empty text reads as zero). */
export function isNonZero(text: string | null | undefined): boolean {
  const s = (text ?? "").trim();
  if (s === "") return false;
  const n = Number(s);
  return Number.isFinite(n) && n !== 0;
}

/** A name, or a price that is not zero; a price that is no number at all still counts. */
export function lineHasContent(line: Pick<EditorLine, "name" | "unit_price">): boolean {
  if (line.name.trim() !== "") return true;
  const price = line.unit_price.trim();
  if (price === "") return false;
  const n = Number(price);
  return Number.isNaN(n) || n !== 0;
}

function sentDiscount(d: DiscountValue | null): DiscountValue | null {
  return d && isNonZero(d.value) ? { kind: d.kind, value: d.value } : null;
}

/** The lines worth sending: those with content, in table order, empty numbers as "0". */
export function filledLines(lines: EditorLine[]): SentLine[] {
  return lines.filter(lineHasContent).map(({ key: _key, ...line }) => ({
    ...line,
    quantity: line.quantity.trim() === "" ? "0" : line.quantity,
    unit_price: line.unit_price.trim() === "" ? "0" : line.unit_price,
    discount: sentDiscount(line.discount),
  }));
}

/** The `DocumentInput` that both the live totals and the save receive. No rounding is sent:
 *  the business's current rounding applies to every calculation and save. */
export function toDocumentInput(form: EditorForm, lines: EditorLine[]) {
  return {
    ...form,
    customer_id: form.customer_id ?? 0,
    number: form.number.trim() === "" ? null : form.number,
    due_date: form.kind === "invoice" && form.due_date !== "" ? form.due_date : null,
    valid_until: form.kind === "quote" && form.valid_until !== "" ? form.valid_until : null,
    discount: sentDiscount(form.discount),
    theme: form.theme === "" ? null : form.theme,
    lines: filledLines(lines),
  };
}

export type DocumentInput = ReturnType<typeof toDocumentInput> & { status?: string | null };

function storedDiscount(kind: unknown, value: unknown): DiscountValue | null {
  if (typeof kind !== "string" || kind === "") return null;
  return { kind: kind === "amount" ? "amount" : "percent", value: typeof value === "string" ? value : "" };
}

/** One editor line per stored line, in stored order. */
export function editorLines(stored: StoredLine[]): EditorLine[] {
  return stored.map((l) => ({
    key: lineKey(typeof l.id === "number" ? l.id : undefined),
    item_id: typeof l.item_id === "number" ? l.item_id : null,
    name: l.name ?? "",
    description: l.description ?? "",
    quantity: l.quantity ?? "1",
    unit: l.unit ?? "",
    unit_price: l.unit_price ?? "0",
    discount: storedDiscount(l.discount_kind, l.discount_value),
    tax_ids: Array.isArray(l.tax_ids) ? l.tax_ids.map(String) : [],
  }));
}

export function formFromDocument(doc: DocumentModel): EditorForm {
  return {
    kind: doc.kind,
    customer_id: doc.customer_id,
    number: doc.number,
    issue_date: doc.issue_date,
    due_date: doc.due_date ?? "",
    valid_until: doc.valid_until ?? "",
    reference: doc.reference ?? "",
    currency: doc.currency,
    language: doc.language,
    price_mode: doc.price_mode,
    tax_exempt: doc.tax_exempt === 1,
    reverse_charge: doc.reverse_charge === 1,
    discount: storedDiscount(doc.discount_kind, doc.discount_value),
    notes: doc.notes ?? "",
    terms: doc.terms ?? "",
    footer: doc.footer ?? "",
    theme: doc.theme ?? "",
    credit_for_id: doc.credit_for_id ?? null,
  };
}

export interface DocumentDefaults {
  issue_date?: string | null;
  due_date?: string | null;
  valid_until?: string | null;
  number?: string | null;
  currency?: string | null;
  language?: string | null;
  price_mode?: string | null;
  tax_exempt?: boolean | null;
  notes?: string | null;
  terms?: string | null;
  default_tax_ids?: string[] | null;
}

const text = (v: string | null | undefined) => v ?? "";

export function formFromDefaults(
  d: DocumentDefaults,
  kind: string,
  customerId: number | null,
  businessCurrency: string | null | undefined,
): EditorForm {
  return {
    kind,
    customer_id: customerId,
    number: text(d.number),
    issue_date: text(d.issue_date),
    due_date: text(d.due_date),
    valid_until: text(d.valid_until),
    reference: "",
    currency: d.currency || businessCurrency || "USD",
    language: d.language || "en",
    price_mode: d.price_mode || "exclusive",
    tax_exempt: Boolean(d.tax_exempt),
    reverse_charge: false,
    discount: null,
    notes: text(d.notes),
    terms: text(d.terms),
    footer: "",
    theme: "",
    credit_for_id: null,
  };
}

function dayNumber(date: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!m) return null;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / 86_400_000;
}

/** Whole days from one "YYYY-MM-DD" date to another; null when either is no date. */
export function daysBetween(from: string, to: string): number | null {
  const a = dayNumber(from);
  const b = dayNumber(to);
  return a === null || b === null ? null : Math.round(b - a);
}

function discountProblem(d: DiscountValue | null, currency: string): boolean {
  return d !== null && amountTextProblem(d.value, d.kind === "amount" ? currency : null) !== null;
}

/** Whether a typed number of the form or its lines was refused in its field (letters, too large):
 *  such a document is neither calculated nor saved. */
export function hasAmountProblem(form: Pick<EditorForm, "currency" | "discount">, lines: EditorLine[]): boolean {
  return (
    discountProblem(form.discount, form.currency) ||
    lines.some(
      (l) =>
        amountTextProblem(l.quantity) !== null ||
        amountTextProblem(l.unit_price, form.currency) !== null ||
        discountProblem(l.discount, form.currency),
    )
  );
}

/** Everything the user can change, as one comparable text (line keys left out). */
export function snapshotText(form: EditorForm, lines: EditorLine[]): string {
  return JSON.stringify([form, lines.map(({ key: _key, ...rest }) => rest)]);
}

/** The number a save sends. The number the defaults proposed goes as shown, so that saving it
 *  consumes it; but when the issue date changed and its own number has not arrived yet, none
 *  goes, and the back end numbers the document for its date. A number the user typed goes as
 *  typed. */
export function sentNumber(form: Pick<EditorForm, "number" | "issue_date">, proposed: { number: string; date: string } | null): string | null {
  const typed = form.number.trim() === "" ? null : form.number;
  if (proposed && form.number === proposed.number && proposed.date !== form.issue_date) return null;
  return typed;
}

/** The form's values that change the totals, as one comparable text. */
export function watchedText(form: EditorForm | null, lines: EditorLine[]): string {
  if (!form) return "";
  return JSON.stringify([
    form.currency,
    form.price_mode,
    form.tax_exempt,
    form.reverse_charge,
    form.discount,
    lines.map((l) => [l.quantity, l.unit_price, l.discount, l.tax_ids, l.name]),
  ]);
}

/** The input of a live calculation: a form not yet complete still gets totals. The dates change
 *  no figure, so one its field refuses is left out rather than sent. */
export function calcInput(form: EditorForm | null, lines: EditorLine[]) {
  if (!form) return { kind: "invoice", currency: "USD", issue_date: "2000-01-01", lines: [] };
  const input = toDocumentInput(form, lines);
  const sent = (date: string | null) => (date !== null && dateYearRefused(date) ? null : date);
  return {
    ...input,
    kind: input.kind || "invoice",
    issue_date: sent(input.issue_date) || "2000-01-01",
    due_date: sent(input.due_date),
    valid_until: sent(input.valid_until),
  };
}

/** The tax's name when it already says its rate, else the name with the rate in brackets. */
export function taxLabel(name: string, rate: string): string {
  if (name.includes("%")) return name;
  return `${name} (${plainRate(rate)}%)`;
}

/** A rate text without trailing zeros: "7.50" reads "7.5", "20.00" reads "20". */
export function plainRate(rate: string): string {
  const s = rate.trim();
  if (!/^-?\d+(\.\d+)?$/.test(s)) return s;
  if (!s.includes(".")) return s.replace(/^(-?)0+(?=\d)/, "$1");
  return s.replace(/0+$/, "").replace(/\.$/, "").replace(/^(-?)0+(?=\d)/, "$1");
}

export const TERMS_CHOICES = [0, 7, 14, 15, 30, 45, 60, 90] as const;
