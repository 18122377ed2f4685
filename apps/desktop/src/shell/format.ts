// Amounts, numbers and dates as the screens show them, typed amounts read back, date ranges
// for period filters and CSV text for exports. Separators, signs and date forms come from the
// web view's Intl data for the active business's locale; only the decimals per currency come
// from the back end's currency table. Money stays in integer minor units throughout: it is
// turned into exact decimal text before Intl formats it, never into a binary fraction.

const exponents = new Map<string, number>();
let locale = "en-US";
const moneyFormatters = new Map<string, Intl.NumberFormat>();
// Building an Intl formatter costs far more than formatting with one (a long list spent most of
// its time building them), so each is made once per locale and options and kept for the page's life.
const otherFormatters = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat>();

function cached<F extends Intl.NumberFormat | Intl.DateTimeFormat>(key: string, make: () => F): F {
  let f = otherFormatters.get(key) as F | undefined;
  if (!f) {
    f = make();
    otherFormatters.set(key, f);
  }
  return f;
}

export function setCurrencyExponents(list: ReadonlyArray<{ code: string; exponent: number }>): void {
  for (const c of list) exponents.set(c.code.toUpperCase(), c.exponent);
}

export function currencyExponent(code?: string | null): number {
  if (!code) return 2;
  return exponents.get(code.toUpperCase()) ?? 2;
}

export function setFormatLocale(code?: string | null): void {
  locale = code ? code : "en-US";
}

export function formatLocale(): string {
  return locale;
}

/** Minor units as fixed-point text: exactly the currency's decimals, "." as point, no grouping. */
export function minorToDecimalText(minor: number | null | undefined, code: string | null | undefined): string {
  const e = currencyExponent(code);
  const n = BigInt(Math.trunc(minor ?? 0));
  const neg = n < 0n;
  let digits = (neg ? -n : n).toString();
  if (e > 0) {
    digits = digits.padStart(e + 1, "0");
    digits = `${digits.slice(0, digits.length - e)}.${digits.slice(digits.length - e)}`;
  }
  return neg ? `-${digits}` : digits;
}

// Intl reads a numeric string as an exact decimal, so no amount passes through a double.
type Formattable = Parameters<Intl.NumberFormat["format"]>[0];
const exact = (text: string) => text as unknown as Formattable;

function moneyFormatter(code: string, e: number): Intl.NumberFormat {
  const key = `${locale}|${code}|${e}`;
  let f = moneyFormatters.get(key);
  if (!f) {
    try {
      f = new Intl.NumberFormat(locale, {
        style: "currency",
        currency: code,
        minimumFractionDigits: e,
        maximumFractionDigits: e,
      });
    } catch {
      // A code the platform refuses (empty, malformed) is shown without any sign.
      f = new Intl.NumberFormat(locale, { minimumFractionDigits: e, maximumFractionDigits: e });
    }
    moneyFormatters.set(key, f);
  }
  return f;
}

export function formatMoney(minor?: number | null, code?: string | null): string {
  const c = code ?? "USD";
  const e = currencyExponent(c);
  return moneyFormatter(c, e).format(exact(minorToDecimalText(minor ?? 0, c)));
}

/** An amount taken off a total: "−" (U+2212) and the amount; nothing taken off is a plain zero. */
export function formatDeduction(minor: number, code?: string | null): string {
  return minor === 0 ? formatMoney(0, code) : `\u2212${formatMoney(minor, code)}`;
}

export function formatMoneyCompact(minor?: number | null, code?: string | null): string {
  const c = code ?? "USD";
  try {
    const f = cached(`compact|${locale}|${c}`, () =>
      new Intl.NumberFormat(locale, { style: "currency", currency: c, notation: "compact", maximumFractionDigits: 1 }),
    );
    return f.format(exact(minorToDecimalText(minor ?? 0, c)));
  } catch {
    return formatMoney(minor, c);
  }
}

const decimalMarks = new Map<string, string>();

/** The decimal mark of a locale ("." when the platform does not know the locale). */
export function decimalMark(code: string = locale): string {
  let mark = decimalMarks.get(code);
  if (mark === undefined) {
    try {
      mark = new Intl.NumberFormat(code).formatToParts(1.5).find((p) => p.type === "decimal")?.value ?? ".";
    } catch {
      mark = ".";
    }
    decimalMarks.set(code, mark);
  }
  return mark;
}

export interface AmountReadingOptions {
  /** Whether a single comma is the decimal mark; by default, whether the formatting locale writes one. */
  decimalComma?: boolean;
}

/** Reads a typed amount ("1 234,50", "1,234.56", "'1'000") as canonical decimal text; "" when no number.
 *  Where the locale writes a decimal comma, a single comma is always the decimal mark ("1,859" is
 *  one point eight five nine in a French business, one thousand eight hundred and fifty-nine in an
 *  American one). */
export function normalizeAmountText(text?: string | null, options: AmountReadingOptions = {}): string {
  const decimalComma = options.decimalComma ?? decimalMark() === ",";
  let s = (text ?? "").trim().replace(/[\s\u00a0\u202f']/g, "");
  if (s === "") return "";
  const negative = s.startsWith("-");
  s = s.replace(/[^0-9.,]/g, "");

  const hasDot = s.includes(".");
  const hasComma = s.includes(",");
  if (hasDot && hasComma) {
    const mark = s.lastIndexOf(".") > s.lastIndexOf(",") ? "." : ",";
    const other = mark === "." ? "," : ".";
    s = s.split(other).join("").replace(mark, ".");
  } else if (hasComma) {
    const commas = s.split(",").length - 1;
    if (commas >= 2) {
      s = s.replace(/,/g, "");
    } else {
      const [before, after] = s.split(",");
      const grouping = !decimalComma && after.length === 3 && before.length <= 3 && before !== "0";
      s = grouping ? before + after : `${before}.${after}`;
    }
  } else if (hasDot && s.split(".").length - 1 > 1) {
    s = s.replace(/\./g, "");
  }

  if (!/^(\d+\.?\d*|\.\d+)$/.test(s)) return "";
  if (s.startsWith(".")) s = `0${s}`;
  return negative ? `-${s}` : s;
}

/** Why a typed amount cannot be taken: "not_a_number" for anything but digits, "." and ",",
 *  blanks, apostrophes and one leading minus (a letter is never dropped silently: "1e30" is not
 *  130), "too_large" when it does not fit. With a currency, the amount in minor units must be a
 *  safe integer, which the page's arithmetic and the back end's 64-bit amounts both hold exactly;
 *  without one (quantities, percentages), the number itself. Null when the text is fine (empty
 *  included). */
export type AmountProblem = "not_a_number" | "too_large";

export function amountTextProblem(
  text: string | null | undefined,
  currency?: string | null,
  options: AmountReadingOptions = {},
): AmountProblem | null {
  const s = (text ?? "").trim();
  if (s === "") return null;
  if (!/^-?[\d.,\s\u00a0\u202f'’]+$/.test(s)) return "not_a_number";
  const norm = normalizeAmountText(s, options);
  if (norm === "") return "not_a_number";
  const e = currency ? currencyExponent(currency) : 0;
  const [whole, frac = ""] = norm.replace("-", "").split(".");
  const units = BigInt(whole) * 10n ** BigInt(e) + BigInt(frac.slice(0, e).padEnd(e, "0") || "0");
  return units > BigInt(Number.MAX_SAFE_INTEGER) ? "too_large" : null;
}

/** The largest payment term, due delay or validity in days that the back end takes (ten years). */
export const MAX_DAYS = 3650;
/** The largest "stop after" count of a recurring invoice that the back end takes. */
export const MAX_COUNT = 100000;

/** Whether a typed whole number (days, counts) is outside min..max or no whole number at all;
 *  false for an empty text, which the caller reads as "none". */
export function wholeNumberRefused(text: string | number | null | undefined, min: number, max: number): boolean {
  const s = String(text ?? "").trim();
  if (s === "") return false;
  if (!/^\d+$/.test(s)) return true;
  const n = Number(s);
  return n < min || n > max;
}

/** Canonical decimal text ("1234.5") as a field shows it: with the locale's decimal mark, no grouping. */
export function localDecimalText(canonical: string): string {
  return decimalMark() === "," ? canonical.replace(".", ",") : canonical;
}

/** A typed amount in minor units, halves rounded up (toward positive infinity); no number, or an
 *  amount that `amountTextProblem` refuses, gives 0. */
export function amountTextToMinor(text: string | null | undefined, code: string | null | undefined): number {
  if (amountTextProblem(text, code) !== null) return 0;
  const norm = normalizeAmountText(text);
  if (norm === "") return 0;
  const e = currencyExponent(code);
  const negative = norm.startsWith("-");
  const [whole, frac = ""] = (negative ? norm.slice(1) : norm).split(".");
  const kept = frac.slice(0, e).padEnd(e, "0");
  const rest = frac.slice(e);
  let units = BigInt(whole || "0") * 10n ** BigInt(e) + BigInt(kept || "0");
  const atLeastHalf = rest !== "" && rest[0] >= "5";
  const exactlyHalf = rest[0] === "5" && !/[1-9]/.test(rest.slice(1));
  if (!negative) {
    if (atLeastHalf) units += 1n;
    return Number(units);
  }
  // Negative values round toward positive infinity at a half: -1.005 EUR is -100, -1.006 is -101.
  if (atLeastHalf && !exactlyHalf) units += 1n;
  return units === 0n ? 0 : -Number(units);
}

export function formatPlainNumber(value: number | string | null | undefined): string {
  const n = typeof value === "number" ? value : value == null || String(value).trim() === "" ? NaN : Number(value);
  if (!Number.isFinite(n)) return value == null ? "" : String(value);
  return cached(`plain|${locale}`, () => new Intl.NumberFormat(locale, { maximumFractionDigits: 4 })).format(n);
}

function localDate(y: number, m: number, d: number): Date {
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, m - 1, d);
  return date;
}

function parseDateText(text: string): [number, number, number] | null {
  const [y, m, d] = text.slice(0, 10).split("-").map((p) => (p === undefined || p === "" ? NaN : Number(p)));
  if (!Number.isFinite(y) || y === 0 || !Number.isFinite(m) || !Number.isFinite(d)) return null;
  return [y, m, d];
}

function dateText(date: Date): string {
  const y = String(date.getFullYear()).padStart(4, "0");
  const m = String(date.getMonth() + 1).padStart(2, "0");
  const d = String(date.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}

export type DateStyle = "full" | "long" | "medium" | "short";

export function formatDisplayDate(text?: string | null, style: DateStyle = "medium"): string {
  if (!text) return "";
  const parts = parseDateText(text);
  if (!parts) return text;
  return cached(`date|${locale}|${style}`, () => new Intl.DateTimeFormat(locale, { dateStyle: style })).format(localDate(...parts));
}

/** Of amounts in their currencies, the formatted ones that draw widest: in each currency the
 *  largest and the most negative, which have the most digits (lists show them in tabular figures). */
export function widestAmounts(amounts: Iterable<readonly [number, string] | undefined>): string[] {
  const ends = new Map<string, [number, number]>();
  for (const entry of amounts) {
    if (!entry) continue;
    const [minor, code] = entry;
    const [high, low] = ends.get(code) ?? [0, 0];
    ends.set(code, [Math.max(high, minor), Math.min(low, minor)]);
  }
  return [...ends].flatMap(([code, [high, low]]) => [formatMoney(high, code), formatMoney(low, code)]);
}

/** The 28th of each month of this year in the medium style: between them the widest date a list
 *  shows, for a column to be measured by. */
export function dateSamples(): string[] {
  const year = new Date().getFullYear();
  return Array.from({ length: 12 }, (_, m) => formatDisplayDate(dateText(localDate(year, m + 1, 28))));
}

export function formatTimestamp(text?: string | null): string {
  if (!text) return "";
  const iso = text.includes("T") ? text : `${text.replace(" ", "T")}Z`;
  const instant = new Date(iso);
  if (Number.isNaN(instant.getTime())) return text;
  return cached(`time|${locale}`, () => new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" })).format(instant);
}

export function todayText(): string {
  return dateText(new Date());
}

/**
 * Whether a date field's text has a year the books cannot take: a date input lets a fifth year
 * digit through ("12026-12-17"), which the back end refuses and a number pattern would cut. Empty
 * is not refused here; a field that needs a date says so itself.
 */
export function dateYearRefused(text: string | null | undefined): boolean {
  if (!text) return false;
  const m = /^(\d+)-\d{2}-\d{2}$/.exec(text);
  return !m || m[1].length !== 4 || m[1] < "1000";
}

export function addDaysText(text: string, days: number): string {
  const parts = parseDateText(text);
  if (!parts) return text;
  const [y, m, d] = parts;
  const date = localDate(y, m, d + days);
  // A term of billions of days leaves the platform's calendar: the date stays as it was rather
  // than become "0NaN-NaN-NaN".
  return Number.isNaN(date.getTime()) ? text : dateText(date);
}

export interface DateRange {
  from: string;
  to: string;
}

export function monthBounds(n = 0, now: Date = new Date()): DateRange {
  const y = now.getFullYear();
  const m = now.getMonth() + 1 + n;
  return { from: dateText(localDate(y, m, 1)), to: dateText(localDate(y, m + 1, 0)) };
}

export function yearBounds(n = 0, now: Date = new Date()): DateRange {
  const y = String(now.getFullYear() + n).padStart(4, "0");
  return { from: `${y}-01-01`, to: `${y}-12-31` };
}

export interface CsvColumn {
  label: string;
  key: string;
}

function csvCell(value: unknown): string {
  const text = value == null ? "" : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function toCsv(rows: ReadonlyArray<Record<string, unknown>>, columns: ReadonlyArray<CsvColumn>): string {
  const lines = [columns.map((c) => csvCell(c.label)).join(",")];
  for (const row of rows) lines.push(columns.map((c) => csvCell(row[c.key])).join(","));
  return `${lines.join("\r\n")}\r\n`;
}
