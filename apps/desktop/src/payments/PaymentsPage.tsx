// Every payment received in a period, with totals per currency and the CSV export.
import { Download, Wallet } from "lucide-react";
import { useMemo, useState } from "react";
import { listPayments } from "../api/payments";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCsvExport } from "../shell/exportCsv";
import { dateYearRefused, formatDisplayDate, formatMoney, yearBounds } from "../shell/format";
import { useListWindows } from "../shell/listWindows";
import { PeriodPresetSelect } from "../shell/PeriodPresetSelect";
import { mainScrollElement, navigate } from "../shell/router";
import {
  amountColumn,
  Button,
  Card,
  COLUMN,
  type ColumnNeed,
  Columns,
  COMPACT_CELLS,
  DateInput,
  dateColumn,
  EmptyState,
  fitColumn,
  LoadingBlock,
  LOOK,
  mergeClasses,
  nameColumn,
  PageHeader,
  Spinner,
  Table,
  Td,
  Th,
  Tr,
  useColumnFit,
  useLastAccepted,
  VirtualTableBody,
  YearRefusal,
} from "../ui";
import { paymentsCsv, type PaymentRow } from "./paymentsModel";
import { useMethodLabel } from "./RecordPaymentDialog";

export function PaymentsPage() {
  const t = useT();
  const methodLabel = useMethodLabel();
  const { businessId, ref } = useApp();
  const [period, setPeriod] = useState<[string, string]>(() => {
    const y = yearBounds(0);
    return [y.from, y.to];
  });
  const [from, to] = period;
  // Read a window at a time, with the period's totals from the back end, so that a year of
  // payments costs a screenful. A new period keeps the last one's rows on screen until its own are
  // in (same business only), and a refused year keeps the last period asked.
  const [askFrom, askTo] = useLastAccepted(period, !period.some(dateYearRefused));
  const list = useListWindows<PaymentRow, { currency: string; total: number }>(
    listPayments,
    { business_id: businessId, from: askFrom, to: askTo },
    { keepFrom: (previous) => previous.business_id === businessId },
  );
  const { rows, sums: totals } = list;

  const exportCsv = useCsvExport();

  // The date and the amount whole, and the invoice's number and the method whole where the box
  // has room, each column as wide as its header and longest value in this language (every method
  // the books know, and any other a row holds); the customer and the reference share the rest. In
  // a narrow box a number typed as long as a sentence, then a method's long name, are cut.
  const needs = useMemo((): ColumnNeed[] => {
    const methods = new Set([...ref.payment_methods, ...Array.from(rows, (r) => r?.method ?? "")]);
    const methodHeader = t("payments.method", "Method");
    return [
      { whole: dateColumn(t("common.date", "Date")) },
      { least: nameColumn(t("common.customer", "Customer")) },
      { whole: fitColumn(t("kind.invoice", "Invoice"), Array.from(rows, (r) => r?.invoice_number ?? ""), LOOK.text, COLUMN.number), least: COLUMN.number },
      { whole: fitColumn(methodHeader, [...methods].map(methodLabel), LOOK.text, undefined), least: nameColumn(methodHeader) },
      { least: nameColumn(t("common.reference", "Reference")) },
      { whole: amountColumn(t("payments.amount_short", "Amount"), Array.from(rows, (r) => r && ([r.amount, r.currency] as const))) },
    ];
  }, [rows, ref.payment_methods, t, methodLabel]);
  const [listBox, { widths, compact }] = useColumnFit(needs);

  return (
    <>
      <PageHeader
        title={t("nav.payments", "Payments")}
        subtitle={t("payments.subtitle", "Every payment received. Record payments from an invoice.")}
        actions={
          <Button
            disabled={list.count === 0 || list.isPlaceholderData}
            onClick={() =>
              exportCsv.mutate({
                fileName: "payments.csv",
                // Every payment of the period, not only the windows read so far.
                contents: async (invoke) => paymentsCsv(await invoke(listPayments, { business_id: businessId, from: askFrom, to: askTo })),
              })
            }
          >
            <Download className="size-4" aria-hidden />
            {t("common.export", "Export")}
          </Button>
        }
      />
      <Card padded={false}>
        <div className="flex flex-wrap items-center gap-2 border-b border-app px-3 py-2.5">
          <PeriodPresetSelect id="payments-period" onChange={setPeriod} />
          <DateInput className="w-[150px]" aria-label={t("common.from", "From")} value={from} onChange={(e) => setPeriod([e.target.value, to])} />
          <span className="text-muted">–</span>
          <DateInput className="w-[150px]" aria-label={t("common.to", "To")} value={to} onChange={(e) => setPeriod([from, e.target.value])} />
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
        ) : list.count === 0 ? (
          <EmptyState
            icon={<Wallet />}
            title={t("payments.empty", "No payments in this period")}
            description={t("payments.empty_desc", "Open an invoice and choose “Record payment” to log full or partial payments.")}
          />
        ) : (
          <Table boxRef={listBox} className={mergeClasses("table-fixed", compact && COMPACT_CELLS)} data-testid="payment-list">
            <Columns widths={widths} />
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
              getScrollElement={mainScrollElement}
              onRange={list.onRange}
              renderRow={(r, height, i) => !r ? (
                <tr key={`unread-${i}`} style={{ height }} aria-busy="true">
                  <td colSpan={6} className="border-b border-app" />
                </tr>
              ) : (
                <Tr key={r.id} style={{ height }} onClick={() => navigate(`/documents/${r.document_id}`)}>
                  <Td className="whitespace-nowrap">{formatDisplayDate(r.date)}</Td>
                  <Td className="truncate" title={r.customer_name}>
                    {r.customer_name}
                  </Td>
                  <Td className="truncate text-muted" title={r.invoice_number}>
                    {r.invoice_number}
                  </Td>
                  <Td className="truncate text-muted" title={methodLabel(r.method)}>
                    {methodLabel(r.method)}
                  </Td>
                  <Td className="truncate text-muted" title={r.reference ?? undefined}>
                    {r.reference}
                  </Td>
                  <Td align="right" className="whitespace-nowrap font-medium">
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
