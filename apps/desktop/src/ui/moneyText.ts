// How a money field rewrites its text when the user leaves it.
import { currencyExponent, normalizeAmountText } from "../shell/format";

/** The text a money field shows after blur: with a currency, exactly its decimals when that
 *  loses no digit ("12.5" → "12.50", "007" → "7.00"; "12" stays "12" in JPY); a text with more
 *  decimals than the currency has is left as typed, so nothing the user wrote is rounded away. */
export function blurMoneyText(text: string, currency?: string | null): string {
  const norm = normalizeAmountText(text);
  if (norm === "" || !currency) return norm;
  const m = /^(-?)(\d+)(?:\.(\d*))?$/.exec(norm);
  if (!m) return norm;
  const [, sign, whole, frac = ""] = m;
  const e = currencyExponent(currency);
  if (frac.length > e) return norm;
  const integer = whole.replace(/^0+(?=\d)/, "");
  return e === 0 ? `${sign}${integer}` : `${sign}${integer}.${frac.padEnd(e, "0")}`;
}
