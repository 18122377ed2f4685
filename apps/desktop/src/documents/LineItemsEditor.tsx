// The lines of the editor: item picker, description, quantity, unit, price, discount, taxes and
// the calculated amount of each line, laid out by the grid of index.css (`line-grid`).
import * as Popover from "@radix-ui/react-popover";
import { ArrowDown, ArrowUp, Percent, Plus, Trash2 } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState, type CSSProperties } from "react";
import { listItems } from "../api/items";
import type { TaxRate } from "../api/taxes";
import { useT } from "../i18n";
import type { ItemRow } from "../items/itemModel";
import { useApp } from "../shell/app";
import { formatMoney, localDecimalText } from "../shell/format";
import { useCommandQuery } from "../shell/query";
import { Button, Input, mergeClasses, MoneyInput } from "../ui";
import { blankLine, lineHasContent, type EditorLine } from "./editorModel";
import { TaxMultiSelect } from "./TaxMultiSelect";
import type { CalcLine, DiscountValue } from "./types";

/** What the line editor reads of a catalogue item. */
export type Item = Pick<ItemRow, "id" | "name" | "sku" | "description" | "unit" | "unit_price" | "tax_ids">;

/** The catalogue items a typed name suggests: name or SKU containing the text, at most eight. */
export function itemSuggestions(items: readonly Item[], text: string): Item[] {
  const q = text.trim().toLowerCase();
  const hits = q === "" ? items : items.filter((i) => i.name.toLowerCase().includes(q) || (i.sku ?? "").toLowerCase().includes(q));
  return hits.slice(0, 8);
}

export function ItemPicker({
  value,
  onChange,
  onPick,
  placeholder,
  inputProps,
}: {
  value: string;
  onChange: (name: string) => void;
  onPick: (item: Item) => void;
  placeholder: string;
  inputProps?: Record<string, unknown>;
}) {
  const { businessId } = useApp();
  const listId = useId();
  const items = useCommandQuery(listItems, { business_id: businessId, search: "" });
  const [focused, setFocused] = useState(false);
  // Escape closes the list until the next keystroke; the arrows choose in it.
  const [dismissed, setDismissed] = useState(false);
  const [active, setActive] = useState(-1);
  const closing = useRef<ReturnType<typeof setTimeout>>(undefined);
  const anchor = useRef<HTMLDivElement>(null);

  const suggestions = useMemo(() => itemSuggestions(items.data ?? [], value), [items.data, value]);
  const open = focused && !dismissed && suggestions.length > 0 && !(suggestions.length === 1 && suggestions[0].name === value);
  useEffect(() => setActive(-1), [value, open]);

  const pick = (item: Item) => {
    onPick(item);
    setDismissed(true);
  };

  return (
    <Popover.Root open={open}>
      <Popover.Anchor asChild>
        <div ref={anchor}>
          <Input
            value={value}
            placeholder={placeholder}
            role="combobox"
            aria-autocomplete="list"
            aria-expanded={open}
            aria-controls={open ? listId : undefined}
            aria-activedescendant={open && active >= 0 ? `${listId}-${active}` : undefined}
            onChange={(e) => {
              setDismissed(false);
              onChange(e.target.value);
            }}
            onFocus={() => {
              clearTimeout(closing.current);
              setFocused(true);
              setDismissed(false);
            }}
            onBlur={() => {
              closing.current = setTimeout(() => setFocused(false), 150);
            }}
            onKeyDown={(e) => {
              if (!open) {
                if (e.key === "ArrowDown" && dismissed && suggestions.length > 0) {
                  e.preventDefault();
                  setDismissed(false);
                }
                return;
              }
              if (e.key === "ArrowDown" || e.key === "ArrowUp") {
                e.preventDefault();
                const n = suggestions.length;
                setActive((i) => (e.key === "ArrowDown" ? (i + 1) % n : i <= 0 ? n - 1 : i - 1));
              } else if (e.key === "Enter" && active >= 0 && active < suggestions.length) {
                e.preventDefault();
                pick(suggestions[active]);
              } else if (e.key === "Escape") {
                // Only the list closes; a dialog or the page around it stays.
                e.preventDefault();
                e.stopPropagation();
                setDismissed(true);
              }
            }}
            {...inputProps}
          />
        </div>
      </Popover.Anchor>
      <Popover.Portal>
        <Popover.Content
          align="start"
          side="bottom"
          sideOffset={4}
          collisionPadding={8}
          // A layer of its own above the table: the field keeps the focus and the list is never
          // cut off by the card or the lines' box.
          onOpenAutoFocus={(e) => e.preventDefault()}
          onCloseAutoFocus={(e) => e.preventDefault()}
          onInteractOutside={(e) => {
            if (anchor.current?.contains(e.target as Node)) e.preventDefault();
          }}
          onEscapeKeyDown={(e) => {
            e.preventDefault();
            setDismissed(true);
          }}
          className="surface z-50 max-h-[var(--radix-popover-content-available-height)] overflow-y-auto rounded-lg border border-app p-1 shadow-lg"
          style={{ width: "max(var(--radix-popover-trigger-width), 260px)" }}
        >
          <ul role="listbox" id={listId} data-testid="item-suggestions">
            {suggestions.map((item, i) => (
              <li
                key={item.id}
                id={`${listId}-${i}`}
                role="option"
                aria-selected={i === active}
                // Taken on mouse-down so the field keeps its focus.
                onMouseDown={(e) => {
                  e.preventDefault();
                  pick(item);
                }}
                onMouseEnter={() => setActive(i)}
                className={mergeClasses(
                  "flex cursor-default items-center justify-between gap-3 rounded-md px-2 py-1.5 text-[13px]",
                  i === active && "bg-surface-2",
                )}
              >
                <span className="truncate">{item.name}</span>
                <span className="tabular shrink-0 text-[12px] text-muted">
                  {localDecimalText(item.unit_price)}
                  {item.unit ? ` / ${item.unit}` : ""}
                </span>
              </li>
            ))}
          </ul>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

/** A discount value with its kind: the toggle switches between a percentage and an amount. */
export function DiscountField({
  discount,
  onChange,
  currency,
  label,
  compact,
  inputProps,
}: {
  discount: DiscountValue | null;
  onChange: (d: DiscountValue | null) => void;
  currency: string;
  label: string;
  compact?: boolean;
  inputProps?: Record<string, unknown>;
}) {
  const t = useT();
  const kind = discount?.kind ?? "percent";
  const toggle = kind === "percent" ? t("lines.to_amount", "Switch to an amount") : t("lines.to_percent", "Switch to a percentage");
  return (
    <div className="flex items-start">
      <MoneyInput
        boxClassName="min-w-0 flex-1"
        className={mergeClasses("rounded-r-none", compact && "h-7")}
        placeholder="0"
        value={discount?.value ?? ""}
        currency={kind === "amount" ? currency : undefined}
        onChange={(v) => onChange(v === "" ? null : { kind, value: v })}
        aria-label={label}
        {...inputProps}
      />
      <button
        type="button"
        title={toggle}
        aria-label={toggle}
        onClick={() => onChange({ kind: kind === "percent" ? "amount" : "percent", value: discount?.value ?? "" })}
        className={mergeClasses(
          "flex shrink-0 items-center justify-center rounded-r-lg border border-l-0 border-app px-1.5 text-[11px] text-muted hover:bg-surface-2",
          compact ? "h-7 min-w-7" : "h-[34px] min-w-[34px]",
        )}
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
      aria-label={placeholder}
      onChange={(e) => {
        onChange(e.target.value);
        fit(e.target);
      }}
      className="w-full resize-none overflow-hidden rounded-md bg-transparent px-1 text-[12px] text-muted outline-none placeholder:text-muted/60 focus:bg-surface-2"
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

const area = (name: string): CSSProperties => ({ gridArea: name });

export function LineItemsEditor({ lines, onChange, taxes, currency, resultLines, defaultTaxIds }: LineItemsEditorProps) {
  const t = useT();
  const anyDiscount = lines.some((l) => l.discount !== null);
  const table = useRef<HTMLDivElement>(null);
  // The field that takes the focus once it is on screen: a new line's name, a new discount.
  const [focusNext, setFocusNext] = useState<string | null>(null);
  useEffect(() => {
    if (!focusNext) return;
    table.current?.querySelector<HTMLInputElement>(focusNext)?.focus();
    setFocusNext(null);
  }, [focusNext]);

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
  const add = () => {
    const line = blankLine(defaultTaxIds);
    onChange([...lines, line]);
    setFocusNext(`[data-line-name="${line.key}"]`);
  };

  // The k-th line with content shows the k-th calculated line.
  let filled = -1;
  const hover = "opacity-0 group-hover:opacity-100 focus:opacity-100";
  const grid = mergeClasses("line-grid", anyDiscount && "has-discount");
  const head = "py-2 text-[11px] font-semibold tracking-wider whitespace-nowrap text-muted uppercase";

  return (
    <div className="line-table" ref={table}>
      <div data-testid="line-items" role="group" aria-label={t("lines.lines", "Lines")}>
        <div className={mergeClasses(grid, "line-head border-b border-app")} aria-hidden>
          <div style={area("item")} className={head}>
            {t("lines.item", "Item")}
          </div>
          <div style={area("qty")} className={mergeClasses(head, "text-right")}>
            {t("lines.qty", "Qty")}
          </div>
          <div style={area("unit")} className={mergeClasses(head, "wide-only")}>
            {t("lines.unit", "Unit")}
          </div>
          <div style={area("price")} className={mergeClasses(head, "text-right")}>
            {t("lines.price", "Price")}
          </div>
          <div style={area("disc")} className={mergeClasses(head, "wide-only")}>
            {anyDiscount ? t("lines.discount", "Discount") : ""}
          </div>
          <div style={area("tax")} className={mergeClasses(head, "wide-only")}>
            {t("lines.tax", "Tax")}
          </div>
          <div style={area("amount")} className={mergeClasses(head, "text-right")}>
            {t("lines.amount", "Amount")}
          </div>
        </div>
        {lines.map((line, i) => {
          const content = lineHasContent(line);
          if (content) filled++;
          const calc = content ? resultLines?.[filled] : undefined;
          return (
            <div key={line.key} className={mergeClasses(grid, "group border-b border-app py-2")} data-testid="line-row">
              <div style={area("move")} className="flex flex-col pt-1.5">
                <button type="button" tabIndex={-1} className={mergeClasses("text-muted", hover)} onClick={() => move(i, -1)} aria-label={t("lines.move_up", "Move line up")}>
                  <ArrowUp className="size-3.5" aria-hidden />
                </button>
                <button type="button" tabIndex={-1} className={mergeClasses("text-muted", hover)} onClick={() => move(i, 1)} aria-label={t("lines.move_down", "Move line down")}>
                  <ArrowDown className="size-3.5" aria-hidden />
                </button>
              </div>
              <div style={area("item")} className="min-w-0">
                <ItemPicker
                  value={line.name}
                  placeholder={t("lines.item_placeholder", "Item or service")}
                  inputProps={{ "data-line-name": line.key }}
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
              </div>
              <div style={area("desc")} className="min-w-0">
                <GrowingText
                  value={line.description}
                  placeholder={t("lines.description_placeholder", "Description (optional)")}
                  onChange={(description) => update(line.key, { description })}
                />
              </div>
              <div style={area("qty")}>
                <MoneyInput value={line.quantity} onChange={(quantity) => update(line.key, { quantity })} aria-label={t("lines.qty", "Qty")} />
              </div>
              <div style={area("unit")}>
                {/* Narrower padding: the column is narrow, and "Unidade" must show whole. */}
                <Input
                  className="px-2"
                  value={line.unit}
                  placeholder={t("lines.unit", "Unit")}
                  onChange={(e) => update(line.key, { unit: e.target.value })}
                  aria-label={t("lines.unit", "Unit")}
                />
              </div>
              <div style={area("price")}>
                <MoneyInput
                  value={line.unit_price}
                  placeholder={localDecimalText("0.00")}
                  currency={currency}
                  onChange={(unit_price) => update(line.key, { unit_price })}
                  aria-label={t("lines.price", "Price")}
                />
              </div>
              <div style={area("disc")}>
                {anyDiscount || line.discount ? (
                  <DiscountField
                    discount={line.discount}
                    currency={currency}
                    label={t("lines.discount", "Discount")}
                    inputProps={{ "data-line-discount": line.key }}
                    onChange={(discount) => update(line.key, { discount })}
                  />
                ) : (
                  <button
                    type="button"
                    title={t("lines.add_discount", "Add discount")}
                    aria-label={t("lines.add_discount", "Add discount")}
                    className={mergeClasses("mt-2 text-muted hover:text-text", hover)}
                    onClick={() => {
                      update(line.key, { discount: { kind: "percent", value: "" } });
                      setFocusNext(`[data-line-discount="${line.key}"]`);
                    }}
                  >
                    <Percent className="size-3.5" aria-hidden />
                  </button>
                )}
              </div>
              <div style={area("tax")} className="min-w-0">
                <TaxMultiSelect taxes={taxes} value={line.tax_ids} onChange={(tax_ids) => update(line.key, { tax_ids })} />
              </div>
              <div style={area("amount")} className="tabular truncate pt-2 text-right text-[13px]" data-testid="line-amount">
                {calc ? formatMoney(calc.amount, currency) : ""}
              </div>
              <div style={area("del")} className="pt-2">
                <button
                  type="button"
                  tabIndex={-1}
                  className={mergeClasses("text-muted hover:text-danger", hover)}
                  onClick={() => remove(line.key)}
                  aria-label={t("common.delete", "Delete")}
                >
                  <Trash2 className="size-3.5" aria-hidden />
                </button>
              </div>
            </div>
          );
        })}
      </div>
      <Button variant="ghost" size="sm" className="mt-2" onClick={add}>
        <Plus className="size-3.5" aria-hidden />
        {t("lines.add", "Add line")}
      </Button>
    </div>
  );
}
