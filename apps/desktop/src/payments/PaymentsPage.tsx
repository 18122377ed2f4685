// Every payment received in a period, with totals per currency and the CSV export.
import { Download, Wallet } from "lucide-react";
import { useMemo, useState } from "react";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCsvExport } from "../shell/exportCsv";
import { dateYearRefused, formatDisplayDate, formatMoney, yearBounds } from "../shell/format";
import { keepPreviousData, useCommandQuery } from "../shell/query";
import { mainScrollElement, navigate } from "../shell/router";
import { Button, Card, EmptyState, Input, LoadingBlock, PageHeader, Spinner, Table, Td, Th, Tr, useLastAccepted, VirtualTableBody, YearRefusal } from "../ui";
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
  // A new period keeps the last one's rows on screen until its own are in (same business only).
  const [askFrom, askTo] = useLastAccepted(period, !period.some(dateYearRefused));
  const list = useCommandQuery<PaymentRow[]>(
    "list_payments",
    { business_id: businessId, from: askFrom, to: askTo },
    {
      structuralSharing: false,  // a year is tens of thousands of rows: see the document lists
      placeholderData: (previous, query) =>
        (query?.queryKey[1] as { business_id?: number } | undefined)?.business_id === businessId ? keepPreviousData(previous) : undefined,
    },
  );
  const rows = useMemo(() => list.data ?? [], [list.data]);
  const totals = useMemo(() => paymentTotals(rows), [rows]);

  const exportCsv = useCsvExport();

  return (
    <>
      <PageHeader
        title={t("nav.payments", "Payments")}
        subtitle={t("payments.subtitle", "Every payment received. Record payments from an invoice.")}
        actions={
          <Button disabled={rows.length === 0 || list.isPlaceholderData} onClick={() => exportCsv.mutate({ fileName: "payments.csv", contents: () => paymentsCsv(rows) })}>
            <Download className="size-4" aria-hidden />
            {t("common.export", "Export")}
          </Button>
        }
      />
      <Card padded={false}>
        <div className="flex flex-wrap items-center gap-2 border-b border-app px-3 py-2.5">
          <PeriodPresetSelect id="payments-period" onChange={setPeriod} />
          <Input type="date" className="w-[150px]" aria-label={t("common.from", "From")} aria-invalid={dateYearRefused(from) || undefined} value={from} onChange={(e) => setPeriod([e.target.value, to])} />
          <span className="text-muted">–</span>
          <Input type="date" className="w-[150px]" aria-label={t("common.to", "To")} aria-invalid={dateYearRefused(to) || undefined} value={to} onChange={(e) => setPeriod([from, e.target.value])} />
          <YearRefusal dates={period} />
          <span className="w-4" role="status" aria-busy={list.isPlaceholderData}>
            {list.isPlaceholderData && <Spinner />}
          </span>
          <div className="ml-auto flex flex-wrap gap-4 text-[13px] text-muted" data-testid="payment-totals">
            {totals.map((s) => (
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
          <Table className="table-fixed" data-testid="payment-list">
            <colgroup>
              {[14, 30, 14, 14, 14, 14].map((w, i) => (
                <col key={i} style={{ width: `${w}%` }} />
              ))}
            </colgroup>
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
            <VirtualTableBody
              rows={rows}
              columns={6}
              rowHeight={() => 42}
              rowKey={(r) => r.id}
              getScrollElement={mainScrollElement}
              renderRow={(r, height) => (
                <Tr key={r.id} style={{ height }} onClick={() => navigate(`/documents/${r.document_id}`)}>
                  <Td>{formatDisplayDate(r.date)}</Td>
                  <Td className="truncate">{r.customer_name}</Td>
                  <Td className="truncate text-muted">{r.invoice_number}</Td>
                  <Td className="truncate text-muted">{methodLabel(r.method)}</Td>
                  <Td className="truncate text-muted">{r.reference}</Td>
                  <Td align="right" className="font-medium">
                    {formatMoney(r.amount, r.currency)}
                  </Td>
                </Tr>
              )}
            />
          </Table>
        )}
      </Card>
    </>
  );
}
