// Applying a credit note to one of its customer's unpaid invoices in the same currency.
import { useEffect, useEffectEvent, useMemo, useState } from "react";
import { listDocuments } from "../api/documents";
import { applyCredit } from "../api/payments";
import type { DocumentRow } from "../documents/types";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { amountTextProblem, amountTextToMinor, formatMoney, minorToDecimalText } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { Button, Dialog, Field, MoneyInput, Select } from "../ui";

export interface CreditNoteLike {
  id: number;
  customer_id: number;
  currency: string;
  balance: number;
  credit_for_id: number | null;
}

/** The invoice chosen first: the one the credit note was made for when it is listed, else the first. */
export function firstInvoice(invoices: ReadonlyArray<Pick<DocumentRow, "id">>, creditForId: number | null): number | null {
  const own = invoices.find((i) => i.id === creditForId);
  return own?.id ?? invoices[0]?.id ?? null;
}

export function ApplyCreditDialog({
  open,
  onOpenChange,
  creditNote,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  creditNote: CreditNoteLike;
}) {
  const t = useT();
  const { businessId } = useApp();
  const list = useCommandQuery(
    listDocuments,
    { business_id: businessId, filter: { kind: "invoice", customer_id: creditNote.customer_id, status: "unpaid" } },
    { enabled: open },
  );
  const invoices = useMemo(() => (list.data ?? []).filter((i) => i.currency === creditNote.currency), [list.data, creditNote.currency]);
  const [invoiceId, setInvoiceId] = useState<number | null>(null);
  const [amount, setAmount] = useState("");

  // The cached list may hold balances from before a payment made elsewhere: each opening
  // waits for the answer fetched on opening before it chooses, and until then nothing is chosen.
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (!open) {
      setReady(false);
      setInvoiceId(null);
    } else if (!list.isFetching) setReady(true);
  }, [open, list.isFetching]);

  // Only a change in the number of invoices resets the choice, not every refetch: the list and
  // the credit note are read as they stand then.
  const choose = useEffectEvent(() => {
    const chosen = firstInvoice(invoices, creditNote.credit_for_id);
    setInvoiceId(chosen);
    const inv = invoices.find((i) => i.id === chosen);
    if (inv) setAmount(minorToDecimalText(Math.min(inv.balance, creditNote.balance), creditNote.currency));
  });
  useEffect(() => {
    if (ready) choose();
  }, [ready, invoices.length]);

  const apply = useCommandMutation(applyCredit, { success: t("credit_notes.applied", "Credit applied"), onSuccess: () => onOpenChange(false) });
  // A typed amount refused in its field is never sent.
  const canApply = invoiceId !== null && amountTextProblem(amount, creditNote.currency) === null;
  const submit = () => {
    if (!canApply || apply.isPending) return;
    apply.mutate({ business_id: businessId, credit_note_id: creditNote.id, invoice_id: invoiceId, amount: amountTextToMinor(amount, creditNote.currency) });
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="sm"
      title={t("credit_notes.apply", "Apply credit to an invoice")}
      description={t("credit_notes.remaining_x", "Credit remaining: {{v}}", { v: formatMoney(creditNote.balance, creditNote.currency) })}
      onSubmit={submit}
      footer={
        <>
          <Button onClick={() => onOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          <Button type="submit" variant="primary" loading={apply.isPending} disabled={!canApply}>
            {t("credit_notes.apply_short", "Apply credit")}
          </Button>
        </>
      }
    >
      {invoices.length === 0 ? (
        <p className="text-[13px] text-muted">{t("credit_notes.no_invoices", "This customer has no unpaid invoices in {{c}}.", { c: creditNote.currency })}</p>
      ) : (
        <div className="flex flex-col gap-3">
          <Field label={t("kind.invoice", "Invoice")}>
            <Select id="credit-invoice" value={invoiceId ?? ""} onChange={(e) => setInvoiceId(Number(e.target.value))}>
              {invoices.map((i) => (
                <option key={i.id} value={i.id}>
                  {i.number} — {formatMoney(i.balance, i.currency)}
                </option>
              ))}
            </Select>
          </Field>
          <Field label={t("payments.amount", "Amount ({{c}})", { c: creditNote.currency })}>
            <MoneyInput id="credit-amount" value={amount} currency={creditNote.currency} onChange={setAmount} />
          </Field>
        </div>
      )}
    </Dialog>
  );
}
