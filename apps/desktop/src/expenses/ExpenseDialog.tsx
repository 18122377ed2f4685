// Creating, editing and deleting one expense, with its receipt file.
import { Paperclip, Trash2 } from "lucide-react";
import { useEffect, useEffectEvent, useState } from "react";
import { listCustomers } from "../api/customers";
import { deleteExpense, openReceipt, saveExpense } from "../api/expenses";
import { useT } from "../i18n";
import { PaymentMethodSelect } from "../payments/RecordPaymentDialog";
import { useApp } from "../shell/app";
import { openFileDialog } from "../shell/dialogs";
import { amountTextToMinor, dateYearRefused } from "../shell/format";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { CurrencySelect } from "../shell/selects";
import { useCurrency } from "../shell/useCurrency";
import { Button, DateInput, Dialog, Field, Input, MoneyInput, Select, Textarea, useYearError } from "../ui";
import { expenseForm, expenseInput, fileNameOf, RECEIPT_FILTER, type ExpenseCategory, type ExpenseForm, type ExpenseRow } from "./expensesModel";

export interface ExpenseDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  expense: ExpenseRow | null;
  categories: ExpenseCategory[];
}

export function ExpenseDialog({ open, onOpenChange, expense, categories }: ExpenseDialogProps) {
  const t = useT();
  const yearError = useYearError();
  const { businessId } = useApp();
  const currency = useCurrency();
  const [form, setForm] = useState<ExpenseForm>(() => expenseForm(expense, categories, currency));
  const [picked, setPicked] = useState<string | null>(null);
  const customers = useCommandQuery(listCustomers, { business_id: businessId }, { enabled: open });

  // Filled on each opening only: a category added meanwhile must not wipe what is typed, so the
  // categories and the currency are read as they stand then.
  const fill = useEffectEvent((shown: ExpenseRow | null) => {
    setForm(expenseForm(shown, categories, currency));
    setPicked(null);
  });
  useEffect(() => {
    if (open) fill(expense);
  }, [open, expense]);

  const set = (p: Partial<ExpenseForm>) => setForm((f) => ({ ...f, ...p }));
  const close = () => onOpenChange(false);

  const save = useCommandMutation(
    (invoke) =>
      invoke(saveExpense, { business_id: businessId, id: expense?.id ?? null, input: expenseInput(form), receipt_source: picked }),
    { success: t("expenses.saved", "Expense saved"), onSuccess: close },
  );
  const remove = useCommandMutation(deleteExpense, { onSuccess: close });
  const pick = useCommandMutation(
    async () => {
      const path = await openFileDialog([RECEIPT_FILTER]);
      return path ?? CANCELLED;
    },
    { refresh: "none", onSuccess: (path) => setPicked(path) },
  );
  const view = useCommandMutation(openReceipt, { refresh: "none" });
  const busy = save.isPending || remove.isPending;
  const stored = typeof form.receipt_path === "string" && form.receipt_path !== "" ? form.receipt_path : null;

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={expense ? t("expenses.edit", "Edit expense") : t("expenses.new", "New expense")}
      footer={
        <>
          {expense && (
            <Button variant="danger" className="mr-auto" disabled={busy} onClick={() => remove.mutate({ business_id: businessId, id: expense.id })}>
              <Trash2 className="size-4" aria-hidden />
              {t("common.delete", "Delete")}
            </Button>
          )}
          <Button onClick={close}>{t("common.cancel", "Cancel")}</Button>
          <Button variant="primary" loading={busy} disabled={amountTextToMinor(form.amount, form.currency) <= 0 || dateYearRefused(form.date)} onClick={() => save.mutate()}>
            {t("common.save", "Save")}
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-2 gap-3">
        <Field label={t("common.date", "Date")} error={yearError(form.date)}>
          <DateInput id="expense-date" value={form.date} onChange={(e) => set({ date: e.target.value })} />
        </Field>
        <Field label={t("expenses.category", "Category")}>
          <Select id="expense-category" value={form.category_id} onChange={(e) => set({ category_id: e.target.value })}>
            <option value="">{t("common.none", "—")}</option>
            {categories.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field label={t("expenses.vendor", "Vendor / supplier")}>
          <Input id="expense-vendor" value={form.vendor} onChange={(e) => set({ vendor: e.target.value })} />
        </Field>
        <Field label={t("items.description", "Description")}>
          <Input id="expense-description" value={form.description} onChange={(e) => set({ description: e.target.value })} />
        </Field>
        <Field label={t("expenses.amount", "Total amount (incl. tax)")}>
          <MoneyInput id="expense-amount" value={form.amount} currency={form.currency} onChange={(amount) => set({ amount })} />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("expenses.tax", "Tax included")}>
            <MoneyInput id="expense-tax" value={form.tax_amount} currency={form.currency} onChange={(tax_amount) => set({ tax_amount })} />
          </Field>
          <Field label={t("common.currency", "Currency")}>
            <CurrencySelect id="expense-currency" value={form.currency} onChange={(c) => set({ currency: c })} />
          </Field>
        </div>
        <Field label={t("payments.method", "Method")}>
          <PaymentMethodSelect id="expense-method" value={form.payment_method} onChange={(payment_method) => set({ payment_method })} />
        </Field>
        <Field label={t("expenses.billable", "Billable to customer (optional)")}>
          <Select id="expense-customer" value={form.customer_id} onChange={(e) => set({ customer_id: e.target.value })}>
            <option value="">{t("common.none", "—")}</option>
            {(customers.data ?? []).map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field className="col-span-2" label={t("common.notes", "Notes")}>
          <Textarea id="expense-notes" rows={2} className="min-h-0" value={form.notes} onChange={(e) => set({ notes: e.target.value })} />
        </Field>
        <div className="col-span-2 flex min-w-0 items-center gap-3">
          <Button size="sm" loading={pick.isPending} onClick={() => pick.mutate()}>
            <Paperclip className="size-3.5" aria-hidden />
            {stored || picked ? t("expenses.replace_receipt", "Replace receipt") : t("expenses.attach_receipt", "Attach receipt")}
          </Button>
          {picked ? (
            <span className="min-w-0 truncate text-[12px] text-muted" data-testid="picked-receipt">
              {fileNameOf(picked)}
            </span>
          ) : (
            stored && (
              <Button variant="link" size="sm" onClick={() => view.mutate({ rel_path: stored })}>
                {t("expenses.view_receipt", "View receipt")}
              </Button>
            )
          )}
        </div>
      </div>
    </Dialog>
  );
}
