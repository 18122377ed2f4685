// The dialog that creates or edits a saved item.
import { useEffect, useEffectEvent, useState } from "react";
import { saveItem } from "../api/items";
import { listTaxes } from "../api/taxes";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { amountTextProblem } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { useCurrency } from "../shell/useCurrency";
import { Button, Dialog, Field, Input, MoneyInput, Textarea } from "../ui";
import { itemForm, itemInput, type ItemForm, type ItemRow } from "./itemModel";
import { TaxCheckboxGroup } from "./TaxCheckboxGroup";

export interface ItemFormDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  item: ItemRow | null;
}

export function ItemFormDialog({ open, onOpenChange, item }: ItemFormDialogProps) {
  const t = useT();
  const { businessId } = useApp();
  const currency = useCurrency();
  const rates = useCommandQuery(listTaxes, { business_id: businessId });
  const active = rates.data ?? [];
  const [form, setForm] = useState<ItemForm>(() => itemForm(item, active));

  // The rate list is read as it stands when the dialog opens; a later refetch keeps the form.
  const fill = useEffectEvent((shown: ItemRow | null) => setForm(itemForm(shown, rates.data ?? [])));
  useEffect(() => {
    if (open) fill(item);
  }, [open, item]);

  const set = (member: keyof ItemForm) => (value: unknown) => setForm((f) => ({ ...f, [member]: value }));

  const save = useCommandMutation(saveItem, { success: t("items.saved", "Item saved"), onSuccess: () => onOpenChange(false) });

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={item ? t("items.edit", "Edit item") : t("items.new", "New item")}
      footer={
        <>
          <Button onClick={() => onOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          <Button
            variant="primary"
            loading={save.isPending}
            disabled={form.name.trim() === "" || amountTextProblem(form.unit_price, currency) !== null}
            onClick={() => save.mutate({ business_id: businessId, id: item?.id ?? null, input: itemInput(form) })}
          >
            {t("common.save", "Save")}
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-2 gap-3">
        <Field label={t("items.name", "Name")} required className="col-span-2">
          <Input id="item-name" autoFocus value={form.name} onChange={(e) => set("name")(e.target.value)} />
        </Field>
        <Field label={t("items.description", "Description")} className="col-span-2">
          <Textarea rows={2} value={form.description} onChange={(e) => set("description")(e.target.value)} />
        </Field>
        <Field label={t("items.price", "Unit price ({{c}})", { c: currency })}>
          <MoneyInput id="item-price" currency={currency} value={form.unit_price} onChange={set("unit_price")} />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("items.unit", "Unit")} hint={t("items.unit_hint", "e.g. hrs, pcs, kg")}>
            <Input id="item-unit" value={form.unit} onChange={(e) => set("unit")(e.target.value)} />
          </Field>
          <Field label={t("items.sku", "SKU / code")}>
            <Input id="item-sku" value={form.sku} onChange={(e) => set("sku")(e.target.value)} />
          </Field>
        </div>
        {active.length > 0 && (
          <Field label={t("items.default_taxes", "Default taxes")} className="col-span-2" group>
            <TaxCheckboxGroup taxes={active} value={form.tax_ids} onChange={set("tax_ids")} />
          </Field>
        )}
      </div>
    </Dialog>
  );
}
