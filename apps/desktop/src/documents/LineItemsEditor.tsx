// The lines table of the editor: item picker, description, quantity, unit, price, discount,
// taxes and the calculated amount of each line.
import { ArrowDown, ArrowUp, Percent, Plus, Trash2 } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { formatMoney } from "../shell/format";
import { useCommandQuery } from "../shell/query";
import { Button, Input, mergeClasses } from "../ui";
import { blankLine, lineHasContent, type EditorLine } from "./editorModel";
import { TaxMultiSelect } from "./TaxMultiSelect";
import type { CalcLine, DiscountValue, TaxRate } from "./types";
import { MoneyInput } from "./widgets";

export interface Item {
  id: number;
  name: string;
  sku: string | null;
  description: string | null;
  unit: string | null;
  unit_price: string;
  tax_ids: unknown;
}

export function ItemPicker({
  value,
  onChange,
  onPick,
  placeholder,
}: {
  value: string;
  onChange: (name: string) => void;
  onPick: (item: Item) => void;
  placeholder: string;
}) {
  const { businessId } = useApp();
  const items = useCommandQuery<Item[]>("list_items", { business_id: businessId, search: "" });
  const [focused, setFocused] = useState(false);
  const closing = useRef<ReturnType<typeof setTimeout>>(undefined);

  const suggestions = useMemo(() => {
    const q = value.trim().toLowerCase();
    const all = items.data ?? [];
    const hits = q === "" ? all : all.filter((i) => i.name.toLowerCase().includes(q) || (i.sku ?? "").toLowerCase().includes(q));
    return hits.slice(0, 8);
  }, [items.data, value]);
  const open = focused && suggestions.length > 0 && !(suggestions.length === 1 && suggestions[0].name === value);

  return (
    <div className="relative">
      <Input
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        onFocus={() => {
          clearTimeout(closing.current);
          setFocused(true);
        }}
        onBlur={() => {
          closing.current = setTimeout(() => setFocused(false), 150);
        }}
        aria-autocomplete="list"
      />
      {open && (
        <ul role="listbox" className="surface absolute top-full left-0 z-40 mt-1 w-full min-w-[260px] rounded-lg border border-app p-1 shadow-lg">
          {suggestions.map((item) => (
            <li
              key={item.id}
              role="option"
              aria-selected={false}
              // Taken on mouse-down so the field keeps its focus.
              onMouseDown={(e) => {
                e.preventDefault();
                onPick(item);
                setFocused(false);
              }}
              className="flex cursor-default items-center justify-between gap-3 rounded-md px-2 py-1.5 text-[13px] hover:bg-surface-2"
            >
              <span className="truncate">{item.name}</span>
              <span className="tabular shrink-0 text-[12px] text-muted">
                {item.unit_price}
                {item.unit ? ` / ${item.unit}` : ""}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function LineDiscountInput({
  discount,
  onChange,
  currency,
}: {
  discount: DiscountValue | null;
  onChange: (d: DiscountValue | null) => void;
  currency: string;
}) {
  const t = useT();
  const kind = discount?.kind ?? "percent";
  return (
    <div className="flex">
      <MoneyInput
        className="w-[64px] rounded-r-none"
        placeholder="0"
        value={discount?.value ?? ""}
        currency={kind === "amount" ? currency : undefined}
        onChange={(v) => onChange(v === "" ? null : { kind, value: v })}
        aria-label={t("lines.discount", "Discount")}
      />
      <button
        type="button"
        title="%"
        onClick={() => onChange({ kind: kind === "percent" ? "amount" : "percent", value: discount?.value ?? "" })}
        className="flex h-[34px] min-w-[34px] items-center justify-center rounded-r-lg border border-l-0 border-app px-1.5 text-[11px] text-muted hover:bg-surface-2"
      >
        {kind === "percent" ? <Percent className="size-3.5" aria-hidden /> : currency}
      </button>
    </div>
  );
}

function GrowingText({ value, onChange, placeholder }: { value: string; onChange: (v: string) => void; placeholder: string }) {
  const fit = (el: HTMLTextAreaElement | null) => {
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  };
  return (
    <textarea
      ref={fit}
      rows={1}
      value={value}
      placeholder={placeholder}
      onChange={(e) => {
        onChange(e.target.value);
        fit(e.target);
      }}
      className="mt-1 w-full resize-none overflow-hidden bg-transparent px-1 text-[12px] text-muted outline-none placeholder:text-muted/60"
    />
  );
}

export interface LineItemsEditorProps {
  lines: EditorLine[];
  onChange: (lines: EditorLine[]) => void;
  taxes: TaxRate[];
  currency: string;
  resultLines: CalcLine[] | undefined;
  defaultTaxIds: string[];
}

export function LineItemsEditor({ lines, onChange, taxes, currency, resultLines, defaultTaxIds }: LineItemsEditorProps) {
  const t = useT();
  const anyDiscount = lines.some((l) => l.discount !== null);

  const update = (key: string, patch: Partial<EditorLine>) => onChange(lines.map((l) => (l.key === key ? { ...l, ...patch } : l)));
  const move = (i: number, by: number) => {
    const j = i + by;
    if (j < 0 || j >= lines.length) return;
    const next = [...lines];
    [next[i], next[j]] = [next[j], next[i]];
    onChange(next);
  };
  const remove = (key: string) => {
    const rest = lines.filter((l) => l.key !== key);
    onChange(rest.length ? rest : [blankLine(defaultTaxIds)]);
  };

  // The k-th line with content shows the k-th calculated line.
  let filled = -1;
  const hover = "opacity-0 group-hover:opacity-100 focus:opacity-100";

  return (
    <div>
      <div className="w-full overflow-x-auto">
        <table className="w-full border-collapse text-[13px]" data-testid="line-items">
          <thead>
            <tr className="text-[11px] font-semibold tracking-wider text-muted uppercase">
              <th className="w-6" />
              <th className="px-1.5 py-2 text-left">{t("lines.item", "Item")}</th>
              <th className="w-[80px] px-1.5 py-2 text-right">{t("lines.qty", "Qty")}</th>
              <th className="w-[70px] px-1.5 py-2 text-left">{t("lines.unit", "Unit")}</th>
              <th className="w-[110px] px-1.5 py-2 text-right">{t("lines.price", "Price")}</th>
              <th className={mergeClasses("px-1.5 py-2 text-left", anyDiscount ? "w-[110px]" : "w-8")}>
                {anyDiscount ? t("lines.discount", "Discount") : ""}
              </th>
              <th className="w-[140px] px-1.5 py-2 text-left">{t("lines.tax", "Tax")}</th>
              <th className="w-[110px] px-1.5 py-2 text-right">{t("lines.amount", "Amount")}</th>
              <th className="w-8" />
            </tr>
          </thead>
          <tbody>
            {lines.map((line, i) => {
              const content = lineHasContent(line);
              if (content) filled++;
              const calc = content ? resultLines?.[filled] : undefined;
              return (
                <tr key={line.key} className="group align-top" data-testid="line-row">
                  <td className="pt-2">
                    <div className="flex flex-col">
                      <button type="button" tabIndex={-1} className={mergeClasses("text-muted", hover)} onClick={() => move(i, -1)} aria-label="↑">
                        <ArrowUp className="size-3.5" />
                      </button>
                      <button type="button" tabIndex={-1} className={mergeClasses("text-muted", hover)} onClick={() => move(i, 1)} aria-label="↓">
                        <ArrowDown className="size-3.5" />
                      </button>
                    </div>
                  </td>
                  <td className="px-1.5 py-1.5">
                    <ItemPicker
                      value={line.name}
                      placeholder={t("lines.item_placeholder", "Item or service")}
                      onChange={(name) => update(line.key, { name })}
                      onPick={(item) => {
                        const ids = Array.isArray(item.tax_ids) ? item.tax_ids.map(String) : [];
                        update(line.key, {
                          item_id: item.id,
                          name: item.name,
                          description: item.description ?? "",
                          unit: item.unit ?? "",
                          unit_price: item.unit_price,
                          tax_ids: ids.length ? ids : line.tax_ids,
                        });
                      }}
                    />
                    <GrowingText
                      value={line.description}
                      placeholder={t("lines.description_placeholder", "Description (optional)")}
                      onChange={(description) => update(line.key, { description })}
                    />
                  </td>
                  <td className="px-1.5 py-1.5">
                    <MoneyInput value={line.quantity} onChange={(quantity) => update(line.key, { quantity })} aria-label={t("lines.qty", "Qty")} />
                  </td>
                  <td className="px-1.5 py-1.5">
                    <Input value={line.unit} onChange={(e) => update(line.key, { unit: e.target.value })} aria-label={t("lines.unit", "Unit")} />
                  </td>
                  <td className="px-1.5 py-1.5">
                    <MoneyInput
                      value={line.unit_price}
                      placeholder="0.00"
                      currency={currency}
                      onChange={(unit_price) => update(line.key, { unit_price })}
                      aria-label={t("lines.price", "Price")}
                    />
                  </td>
                  <td className="px-1.5 py-1.5">
                    {anyDiscount || line.discount ? (
                      <LineDiscountInput discount={line.discount} currency={currency} onChange={(discount) => update(line.key, { discount })} />
                    ) : (
                      <button
                        type="button"
                        tabIndex={-1}
                        title={t("lines.add_discount", "Add discount")}
                        aria-label={t("lines.add_discount", "Add discount")}
                        className={mergeClasses("mt-2 text-muted hover:text-text", hover)}
                        onClick={() => update(line.key, { discount: { kind: "percent", value: "" } })}
                      >
                        <Percent className="size-3.5" />
                      </button>
                    )}
                  </td>
                  <td className="px-1.5 py-1.5">
                    <TaxMultiSelect taxes={taxes} value={line.tax_ids} onChange={(tax_ids) => update(line.key, { tax_ids })} />
                  </td>
                  <td className="tabular px-1.5 pt-3.5 text-right" data-testid="line-amount">
                    {calc ? formatMoney(calc.amount, currency) : ""}
                  </td>
                  <td className="pt-2.5">
                    <button
                      type="button"
                      tabIndex={-1}
                      className={mergeClasses("text-muted hover:text-danger", hover)}
                      onClick={() => remove(line.key)}
                      aria-label={t("common.delete", "Delete")}
                    >
                      <Trash2 className="size-3.5" />
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <Button variant="ghost" size="sm" className="mt-2" onClick={() => onChange([...lines, blankLine(defaultTaxIds)])}>
        <Plus className="size-3.5" aria-hidden />
        {t("lines.add", "Add line")}
      </Button>
    </div>
  );
}
