// The totals block: subtotal, the document discount, taxes and the total of the last calculation.
import { useEffect, useRef, useState } from "react";
import type { TaxRate } from "../api/taxes";
import { useT } from "../i18n";
import { formatDeduction, formatMoney } from "../shell/format";
import { taxLabel, type EditorForm } from "./editorModel";
import { DiscountField } from "./LineItemsEditor";
import type { CalcResult } from "./types";
import type { LiveTotals } from "./useLiveTotals";

const NO_TOTALS: CalcResult = {
  currency: "",
  exponent: 2,
  tax_inclusive: false,
  lines: [],
  subtotal: 0,
  line_discount_total: 0,
  discount: 0,
  taxable_total: 0,
  tax_breakdown: [],
  tax_total: 0,
  total: 0,
};

export function TotalsPanel({
  live,
  form,
  onChange,
  taxes,
}: {
  live: LiveTotals;
  form: EditorForm;
  onChange: (patch: Partial<EditorForm>) => void;
  taxes: TaxRate[];
}) {
  const t = useT();
  const [adding, setAdding] = useState(false);
  // The link that added the row is gone: its field takes the focus.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (adding) box.current?.querySelector<HTMLInputElement>("input")?.focus();
  }, [adding]);
  const { failure } = live;
  // Before the first calculation has answered (or while the first lines hold a refused number)
  // the block is there all the same, with its discount link, and no figures.
  const result = live.result ?? NO_TOTALS;
  const current = live.current && live.result !== null;
  // Figures that no longer hold for what is typed are not shown as totals.
  const money = (minor: number) => (current ? formatMoney(minor, form.currency) : "—");
  const row = "flex items-center justify-between gap-4 py-1";

  return (
    <div className="ml-auto w-full max-w-[380px] text-[13px]" data-testid="totals">
      {failure && (
        <p role="alert" className="mb-1 text-[12px] text-danger">
          {failure}
        </p>
      )}
      <div className={row}>
        <span className="text-muted">{t("totals.subtotal", "Subtotal")}</span>
        <span className="tabular">{money(result.subtotal)}</span>
      </div>
      {form.discount || adding ? (
        <div className={row}>
          <span className="flex items-center gap-2 text-muted">
            {t("totals.discount", "Discount")}
            <span className="w-[110px]" ref={box}>
              <DiscountField compact discount={form.discount} currency={form.currency} label={t("totals.discount", "Discount")} onChange={(discount) => onChange({ discount })} />
            </span>
          </span>
          <span className="tabular">{current ? formatDeduction(result.discount, form.currency) : money(result.discount)}</span>
        </div>
      ) : (
        <div className="py-1">
          <button type="button" className="text-[12px] text-brand-600 hover:underline" onClick={() => setAdding(true)}>
            + {t("totals.add_discount", "Add discount")}
          </button>
        </div>
      )}
      {!result.tax_inclusive &&
        result.tax_breakdown.map((b) => (
          <div key={b.tax_id} className={row}>
            <span className="text-muted">{taxLabel(b.name, b.rate)}</span>
            <span className="tabular">{money(b.amount)}</span>
          </div>
        ))}
      <div className="mt-1 flex items-center justify-between gap-4 border-t border-app pt-2 text-[15px] font-semibold">
        <span>{t("totals.total", "Total")}</span>
        <span className="tabular" data-testid="totals-total">
          {money(result.total)}
        </span>
      </div>
      {result.tax_inclusive &&
        result.tax_breakdown.map((b) => (
          <div key={b.tax_id} className={`${row} text-[12px] text-muted`}>
            <span>{t("totals.includes", "Includes {{tax}}", { tax: taxLabel(b.name, b.rate) })}</span>
            <span className="tabular">{money(b.amount)}</span>
          </div>
        ))}
      {taxes.length === 0 && <p className="mt-2 text-[12px] text-muted">{t("totals.no_taxes", "Tip: add your tax rates in Settings → Taxes.")}</p>}
    </div>
  );
}
