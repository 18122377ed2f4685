// The tax tab's small rules: how a rate reads in the table and in its form.
import type { TaxRate } from "../api/taxes";
import type { Translate } from "../i18n";

export interface RateForm {
  id?: number;
  name: string;
  rate: string;
  compound: boolean;
  is_default: boolean;
}

export function rateForm(row?: TaxRate | null): RateForm {
  if (!row) return { name: "", rate: "", compound: false, is_default: false };
  return { id: row.id, name: row.name, rate: row.rate, compound: row.compound === 1, is_default: row.is_default === 1 };
}

/** The rate in its shortest decimal form followed by "%": 7.50 reads 7.5%. */
export function rateText(rate: string): string {
  const m = /^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$/.exec(rate);
  if (!m || (m[2] === "" && !m[3])) {
    const n = Number(rate);
    return `${Number.isFinite(n) ? String(n) : rate}%`;
  }
  const whole = m[2].replace(/^0+(?=\d)/, "") || "0";
  const frac = (m[3] ?? "").replace(/0+$/, "");
  const negative = m[1] === "-" && (whole !== "0" || frac !== "");
  return `${negative ? "-" : ""}${whole}${frac ? `.${frac}` : ""}%`;
}

export function rateType(t: Translate, row: Pick<TaxRate, "compound" | "rate">): string {
  if (row.compound === 1) return t("taxes.compound_long", "Compound (on top of other taxes)");
  if (Number(row.rate) < 0) return t("taxes.withholding", "Withholding");
  return t("taxes.standard", "Standard");
}

/** The rate box turns the first comma of what is typed into a point, so 7,5 becomes 7.5. */
export function typedRate(text: string): string {
  return text.replace(",", ".");
}
