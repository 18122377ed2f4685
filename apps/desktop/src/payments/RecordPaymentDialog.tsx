// Recording, editing and deleting a payment on an invoice.
import { useCallback, useEffect, useState } from "react";
import { addPayment, deletePayment, updatePayment } from "../api/payments";
import type { Payment } from "../documents/types";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { amountTextToMinor, dateYearRefused, formatMoney } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { Button, DateInput, Dialog, Field, Input, MoneyInput, Select, Textarea, useYearError } from "../ui";
import { availableBalance, paymentForm, type PaymentForm } from "./paymentsModel";

export function useMethodLabel(): (method: string | null | undefined) => string {
  const t = useT();
  // The same function while the language stays, so that what is worked out from it keeps too.
  return useCallback((method) => (method ? t(`method.${method}`, method.replace(/_/g, " ")) : ""), [t]);
}

/** The reference payment methods under their labels, after a "—" for none. */
export function PaymentMethodSelect({ id, value, onChange }: { id?: string; value: string; onChange: (method: string) => void }) {
  const t = useT();
  const methodLabel = useMethodLabel();
  const { ref } = useApp();
  return (
    <Select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{t("common.none", "—")}</option>
      {ref.payment_methods.map((m) => (
        <option key={m} value={m}>
          {methodLabel(m)}
        </option>
      ))}
    </Select>
  );
}

export function RecordPaymentDialog({
  open,
  onOpenChange,
  doc,
  payment,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  doc: { id: number; number: string; currency: string; balance: number };
  payment?: Payment | null;
}) {
  const t = useT();
  const yearError = useYearError();
  const { businessId } = useApp();
  const [form, setForm] = useState<PaymentForm>(() => paymentForm(doc, payment));

  // Reset on opening and when the invoice or the payment changes while open.
  const { id: docId, balance, currency } = doc;
  useEffect(() => {
    if (open) setForm(paymentForm({ balance, currency }, payment));
  }, [open, docId, balance, currency, payment]);

  const set = (p: Partial<PaymentForm>) => setForm((f) => ({ ...f, ...p }));
  const minor = amountTextToMinor(form.amount, doc.currency);

  const close = () => onOpenChange(false);
  const save = useCommandMutation(
    (invoke) => {
      const input = { date: form.date, amount: minor, method: form.method, reference: form.reference, notes: form.notes };
      return payment
        ? invoke(updatePayment, { business_id: businessId, id: payment.id, input })
        : invoke(addPayment, { business_id: businessId, document_id: doc.id, input });
    },
    { success: t("payments.recorded", "Payment recorded"), onSuccess: close },
  );
  const remove = useCommandMutation(deletePayment, { success: t("payments.deleted", "Payment deleted"), onSuccess: close });
  const saving = save.isPending || remove.isPending;

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="sm"
      title={payment ? t("payments.edit", "Edit payment") : t("payments.record", "Record payment")}
      description={`${doc.number} · ${t("payments.balance_due", "Balance due")}: ${formatMoney(availableBalance(doc, payment), doc.currency)}`}
      onSubmit={() => {
        if (minor > 0 && !dateYearRefused(form.date) && !saving) save.mutate();
      }}
      footer={
        <>
          {payment && (
            <Button variant="danger-ghost" className="mr-auto" disabled={saving} onClick={() => remove.mutate({ business_id: businessId, id: payment!.id })}>
              {t("common.delete", "Delete")}
            </Button>
          )}
          <Button onClick={() => onOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          <Button type="submit" variant="primary" loading={saving} disabled={minor <= 0 || dateYearRefused(form.date)}>
            {t("common.save", "Save")}
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-2 gap-3">
        <Field label={t("payments.amount", "Amount ({{c}})", { c: doc.currency })}>
          <MoneyInput id="payment-amount" autoFocus value={form.amount} currency={doc.currency} onChange={(amount) => set({ amount })} />
        </Field>
        <Field label={t("common.date", "Date")} error={yearError(form.date)}>
          <DateInput id="payment-date" value={form.date} onChange={(e) => set({ date: e.target.value })} />
        </Field>
        <Field label={t("payments.method", "Method")}>
          <PaymentMethodSelect id="payment-method" value={form.method} onChange={(method) => set({ method })} />
        </Field>
        <Field label={t("common.reference", "Reference")}>
          <Input value={form.reference} placeholder={t("payments.reference_ph", "Transaction ID, cheque no.")} onChange={(e) => set({ reference: e.target.value })} />
        </Field>
        <Field className="col-span-2" label={t("common.notes", "Notes")}>
          <Textarea rows={2} className="min-h-0" value={form.notes} onChange={(e) => set({ notes: e.target.value })} />
        </Field>
      </div>
    </Dialog>
  );
}
