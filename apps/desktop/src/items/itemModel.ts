// The item form's starting values and what a saved item sends; the list's price text.
import type { TaxRate } from "../api/taxes";
import { currencyExponent, formatPlainNumber } from "../shell/format";

export interface ItemRow {
  id: number;
  business_id: number;
  name: string;
  description: string | null;
  sku: string | null;
  unit: string | null;
  unit_price: string;
  tax_ids: string[];
  created_at: string;
  archived_at: string | null;
}

export interface ItemForm {
  name: string;
  description: string;
  sku: string;
  unit: string;
  unit_price: string;
  tax_ids: string[];
  [other: string]: unknown;
}

export function itemForm(item: ItemRow | null, activeRates: readonly TaxRate[]): ItemForm {
  if (!item) {
    return {
      name: "",
      description: "",
      sku: "",
      unit: "",
      unit_price: "",
      tax_ids: activeRates.filter((r) => r.is_default === 1).map((r) => String(r.id)),
    };
  }
  return {
    ...item,
    description: item.description ?? "",
    sku: item.sku ?? "",
    unit: item.unit ?? "",
    tax_ids: Array.isArray(item.tax_ids) ? [...item.tax_ids] : [],
  };
}

export function itemInput(form: ItemForm): ItemForm {
  return { ...form, unit_price: form.unit_price === "" ? "0" : form.unit_price };
}

/** Ticking adds the id at the end; unticking removes every copy of it; other ids stay put. */
export function toggleTaxId(ids: readonly string[], id: string, on: boolean): string[] {
  const without = ids.filter((x) => x !== id);
  return on ? (ids.includes(id) ? [...ids] : [...ids, id]) : without;
}

/** An item's price in the business's currency, in the web view's own locale, with up to four
 *  decimals; a code the platform cannot format falls back to a plain number. */
export function itemPriceText(price: string, currency: string): string {
  const e = currencyExponent(currency);
  try {
    return new Intl.NumberFormat(undefined, {
      style: "currency",
      currency,
      minimumFractionDigits: e,
      maximumFractionDigits: Math.max(4, e),
    }).format(price as unknown as number);
  } catch {
    return formatPlainNumber(price);
  }
}
