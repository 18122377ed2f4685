// Every payment received in a period, with totals per currency and the CSV export.
import { Download, Wallet } from "lucide-react";
import { useState } from "react";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { CSV_FILTER, saveFileDialog } from "../shell/dialogs";
import { formatDisplayDate, formatMoney, yearBounds } from "../shell/format";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { navigate } from "../shell/router";
import { Button, Card, EmptyState, Input, LoadingBlock, PageHeader, Table, Td, Th, Tr } from "../ui";
import { paymentsCsv, paymentTotals, type PaymentRow } from "./paymentsModel";
import { PeriodPresetSelect } from "./PeriodPresetSelect";
import { useMethodLabel } from "./RecordPaymentDialog";

export function PaymentsPage() {
  const t = useT();
  const methodLabel = useMethodLabel();
  const { businessId } = useApp();
  const [period, setPeriod] = useState<[string, string]>(() => {
    const y = yearBounds(0);
    return [y.from, y.to];
  });
  const [from, to] = period;
  const list = useCommandQuery<PaymentRow[]>("list_payments", { business_id: businessId, from, to });
  const rows = list.data ?? [];

  const exportCsv = useCommandMutation(
    async (invoke) => {
      const path = await saveFileDialog("payments.csv", [CSV_FILTER]);
      if (!path) return CANCELLED;
      return invoke("write_text_file", { path, contents: paymentsCsv(rows) });
    },
    { refresh: "none", success: t("common.exported", "Exported") },
  );

  return (
    <>
      <PageHeader
        title={t("nav.payments", "Payments")}
        subtitle={t("payments.subtitle", "Every payment received. Record payments from an invoice.")}
        actions={
          <Button disabled={rows.length === 0} onClick={() => exportCsv.mutate()}>
            <Download className="size-4" aria-hidden />
            {t("common.export", "Export")}
          </Button>
        }
      />
      <Card padded={false}>
        <div className="flex flex-wrap items-center gap-2 border-b border-app px-3 py-2.5">
          <PeriodPresetSelect id="payments-period" onChange={setPeriod} />
          <Input type="date" className="w-[150px]" aria-label={t("common.from", "From")} value={from} onChange={(e) => setPeriod([e.target.value, to])} />
          <span className="text-muted">–</span>
          <Input type="date" className="w-[150px]" aria-label={t("common.to", "To")} value={to} onChange={(e) => setPeriod([from, e.target.value])} />
          <div className="ml-auto flex flex-wrap gap-4 text-[13px] text-muted" data-testid="payment-totals">
            {paymentTotals(rows).map((s) => (
              <span key={s.currency}>
                {t("common.total", "Total")}: <b className="tabular text-text">{formatMoney(s.total, s.currency)}</b>
              </span>
            ))}
          </div>
        </div>
        {list.isPending ? (
          <LoadingBlock />
        ) : rows.length === 0 ? (
          <EmptyState
            icon={<Wallet />}
            title={t("payments.empty", "No payments in this period")}
            description={t("payments.empty_desc", "Open an invoice and choose “Record payment” to log full or partial payments.")}
          />
        ) : (
          <Table>
            <thead>
              <tr>
                <Th>{t("common.date", "Date")}</Th>
                <Th>{t("common.customer", "Customer")}</Th>
                <Th>{t("kind.invoice", "Invoice")}</Th>
                <Th>{t("payments.method", "Method")}</Th>
                <Th>{t("common.reference", "Reference")}</Th>
                <Th align="right">{t("payments.amount_short", "Amount")}</Th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <Tr key={r.id} onClick={() => navigate(`/documents/${r.document_id}`)}>
                  <Td>{formatDisplayDate(r.date)}</Td>
                  <Td>{r.customer_name}</Td>
                  <Td className="text-muted">{r.invoice_number}</Td>
                  <Td className="text-muted">{methodLabel(r.method)}</Td>
                  <Td className="text-muted">{r.reference}</Td>
                  <Td align="right" className="font-medium">
                    {formatMoney(r.amount, r.currency)}
                  </Td>
                </Tr>
              ))}
            </tbody>
          </Table>
        )}
      </Card>
    </>
  );
}
