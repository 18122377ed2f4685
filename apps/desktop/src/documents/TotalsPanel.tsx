// The totals block: subtotal, the document discount, taxes and the total of the last calculation.
import { Percent } from "lucide-react";
import { useState } from "react";
import { useT } from "../i18n";
import { formatMoney } from "../shell/format";
import { taxLabel, type EditorForm } from "./editorModel";
import type { CalcResult, DiscountValue, TaxRate } from "./types";
import { MoneyInput } from "./widgets";

export function TotalsPanel({
  result,
  form,
  onChange,
  taxes,
}: {
  result: CalcResult | null;
  form: EditorForm;
  onChange: (patch: Partial<EditorForm>) => void;
  taxes: TaxRate[];
}) {
  const t = useT();
  const [adding, setAdding] = useState(false);
  if (!result) return null;
  const money = (minor: number) => formatMoney(minor, form.currency);
  const kind: DiscountValue["kind"] = form.discount?.kind ?? "percent";
  const row = "flex items-center justify-between gap-4 py-1";

  return (
    <div className="ml-auto w-full max-w-[380px] text-[13px]" data-testid="totals">
      <div className={row}>
        <span className="text-muted">{t("totals.subtotal", "Subtotal")}</span>
        <span className="tabular">{money(result.subtotal)}</span>
      </div>
      {form.discount || adding ? (
        <div className={row}>
          <span className="flex items-center gap-2 text-muted">
            {t("totals.discount", "Discount")}
            <span className="flex">
              <MoneyInput
                className="h-7 w-[72px] rounded-r-none"
                placeholder="0"
                value={form.discount?.value ?? ""}
                currency={kind === "amount" ? form.currency : undefined}
                onChange={(v) => onChange({ discount: v === "" ? null : { kind, value: v } })}
                aria-label={t("totals.discount", "Discount")}
              />
              <button
                type="button"
                title="%"
                onClick={() => onChange({ discount: { kind: kind === "percent" ? "amount" : "percent", value: form.discount?.value ?? "" } })}
                className="flex h-7 min-w-7 items-center justify-center rounded-r-lg border border-l-0 border-app px-1.5 text-[11px] hover:bg-surface-2"
              >
                {kind === "percent" ? <Percent className="size-3.5" aria-hidden /> : form.currency}
              </button>
            </span>
          </span>
          <span className="tabular">−{money(result.discount)}</span>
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
