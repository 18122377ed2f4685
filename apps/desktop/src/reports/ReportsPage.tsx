// The seven reports of the active business over a period, shown as tables and exported as CSV.
import { ChartColumn, Download } from "lucide-react";
import { useMemo, useState } from "react";
import * as reports from "../api/reports";
import { useT } from "../i18n";
import { useMethodLabel } from "../payments/RecordPaymentDialog";
import { useApp } from "../shell/app";
import { useCsvExport } from "../shell/exportCsv";
import { QueryFailure, useReportedError } from "../shell/failure";
import { dateYearRefused, formatDisplayDate, formatMoney, formatPlainNumber, widestAmounts, yearBounds } from "../shell/format";
import { PeriodPresetSelect } from "../shell/PeriodPresetSelect";
import { useCommandQuery } from "../shell/query";
import { navigate } from "../shell/router";
import {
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
  fitListColumns,
  LoadingBlock,
  LOOK,
  mergeClasses,
  nameColumn,
  PageHeader,
  Table,
  Td,
  Th,
  Tr,
  useGrowingRows,
  useLastAccepted,
  useWidth,
  YearRefusal,
} from "../ui";
import {
  columnLabel,
  KIND_TEXTS,
  REPORT_COLUMNS,
  REPORT_KINDS,
  reportCsv,
  reportFileName,
  reportRows,
  rowTarget,
  taxTotals,
  type ReportColumn,
  type ReportKind,
  type ReportRow,
} from "./reportsModel";

// The most the list of reports takes beside the card: its widest and the gap.
const NAV_BESIDE = 220 + 16;

export function ReportsPage() {
  const t = useT();
  const { businessId } = useApp();
  const [kind, setKind] = useState<ReportKind>("tax_summary");
  const [period, setPeriod] = useState<[string, string]>(() => {
    const y = yearBounds(0);
    return [y.from, y.to];
  });
  const [from, to] = period;
  const [askFrom, askTo] = useLastAccepted(period, !period.some(dateYearRefused));
  const report = useCommandQuery(reports.report, { business_id: businessId, kind, from: askFrom, to: askTo });
  useReportedError(report.error);
  const rows = reportRows(kind, report.data);
  const totals = taxTotals(kind, report.data);

  const exportCsv = useCsvExport();

  // The list of reports beside the card in a window of the large breakpoint, where the report's
  // columns keep their least in the card beside it (aging: its amounts, the names above them);
  // else a row above the card, which then has the page's whole width. Once a report has put the
  // list above, it stays there at that width while the page is shown, so that choosing another
  // report does not move it back and forth.
  const needs = useReportNeeds(kind, rows);
  const [row, rowWidth] = useWidth<HTMLDivElement>();
  const fits = useMemo(
    () => rowWidth === null || fitListColumns(kind === "aging" ? needs.slice(1) : needs, rowWidth - NAV_BESIDE).fits,
    [kind, needs, rowWidth],
  );
  const [aboveUpTo, setAboveUpTo] = useState(0);
  if (!fits && rowWidth !== null && rowWidth > aboveUpTo) setAboveUpTo(rowWidth);
  const beside = fits && (rowWidth === null || rowWidth > aboveUpTo);

  return (
    <>
      <PageHeader
        title={t("nav.reports", "Reports")}
        actions={
          <Button disabled={rows.length === 0} onClick={() => exportCsv.mutate({ fileName: reportFileName(kind, from, to), contents: () => reportCsv(kind, rows, t) })}>
            <Download className="size-4" aria-hidden />
            {t("reports.export", "Export CSV")}
          </Button>
        }
      />
      {/* The list of reports as wide as its longest name. */}
      <div ref={row} className={mergeClasses("flex flex-col gap-4", beside && "lg:flex-row lg:items-start")}>
        <nav
          className={mergeClasses("flex shrink-0 flex-wrap gap-0.5", beside && "lg:w-max lg:max-w-[220px] lg:flex-col")}
          aria-label={t("nav.reports", "Reports")}
        >
          {REPORT_KINDS.map((k) => (
            <button
              key={k}
              type="button"
              aria-current={k === kind ? "true" : undefined}
              onClick={() => setKind(k)}
              className={mergeClasses(
                "rounded-lg px-3 py-2 text-left text-[13px] font-medium text-muted hover:bg-surface-2 hover:text-text",
                k === kind &&
                  "bg-brand-50 text-brand-700 hover:bg-brand-50 hover:text-brand-700 dark:bg-brand-900/30 dark:text-brand-200 dark:hover:bg-brand-900/30 dark:hover:text-brand-200",
              )}
            >
              {t(...KIND_TEXTS[k].label)}
            </button>
          ))}
        </nav>
        <Card
          className="min-w-0 flex-1"
          padded={false}
          data-testid="report-card"
          title={
            <span className="block">
              <span className="block">{t(...KIND_TEXTS[kind].label)}</span>
              <span className="block text-[12px] font-normal text-muted">{t(...KIND_TEXTS[kind].description)}</span>
            </span>
          }
          actions={
            // Left out for aging, so the select starts again at "This year" when the controls come back.
            kind !== "aging" && (
              // In a narrow card the dates go under the preset, together.
              <div className="flex flex-wrap items-center gap-2">
                <PeriodPresetSelect id="report-period" onChange={setPeriod} />
                <span className="flex items-center gap-2">
                  <DateInput className="w-[150px]" aria-label={t("common.from", "From")} value={from} onChange={(e) => setPeriod([e.target.value, to])} />
                  <span className="text-muted">–</span>
                  <DateInput className="w-[150px]" aria-label={t("common.to", "To")} value={to} onChange={(e) => setPeriod([from, e.target.value])} />
                </span>
                <YearRefusal dates={period} />
              </div>
            )
          }
        >
          {report.isError ? (
            <QueryFailure error={report.error} />
          ) : report.isPending ? (
            <LoadingBlock />
          ) : rows.length === 0 ? (
            <EmptyState icon={<ChartColumn />} title={t("reports.empty", "No data for this period")} />
          ) : (
            // Keyed by what was asked, so another report or period starts again from its first rows.
            <ReportTable key={`${kind}|${from}|${to}`} kind={kind} rows={rows} needs={needs} />
          )}
          {totals.length > 0 && (
            <div className="border-t border-app px-4 py-3 text-[13px]" data-testid="tax-totals">
              {totals.map((s) => (
                <div key={s.currency} className="flex flex-wrap gap-x-6 gap-y-1 py-0.5">
                  <span>
                    {t("reports.net_sales", "Net sales")} ({s.currency}): <b className="tabular">{formatMoney(s.net, s.currency)}</b>
                  </span>
                  <span>
                    {t("reports.total_tax", "Total tax")}: <b className="tabular">{formatMoney(s.tax, s.currency)}</b>
                  </span>
                  <span>
                    {t("reports.gross", "Gross sales")}: <b className="tabular">{formatMoney(s.gross, s.currency)}</b>
                  </span>
                </div>
              ))}
              <p className="mt-2 text-[12px] text-muted">
                {t("reports.tax_note", "Based on issue date of finalised invoices, minus credit notes. Drafts and void documents are excluded.")}
              </p>
            </div>
          )}
        </Card>
      </div>
    </>
  );
}

/** A report's cell as shown: money in the row's currency, a date in the medium style, a method's
 *  label, a rate as a plain number, any other value as received. A year of payments is thousands
 *  of rows over a few hundred dates and a handful of methods: each distinct date and method is
 *  formatted once by the function returned. */
function cellTexts(methodLabel: (method: string | null) => string): (c: ReportColumn, row: ReportRow) => string {
  const shown = new Map<string, string>();
  const once = (key: string, make: () => string) => {
    let text = shown.get(key);
    if (text === undefined) shown.set(key, (text = make()));
    return text;
  };
  return (c, row) => {
    const value = row[c.key];
    switch (c.cell) {
      case "money":
        return formatMoney(Number(value ?? 0), row.currency as string);
      case "date":
        return once(`date|${value}`, () => formatDisplayDate(value as string));
      case "method":
        return once(`method|${value}`, () => methodLabel(value as string | null));
      case "rate":
        return formatPlainNumber(value as string);
      default:
        return value == null ? "" : String(value);
    }
  };
}

const rightAligned = (c: ReportColumn) => c.cell === "money" || c.cell === "number" || c.cell === "rate";

/** What each column of a report needs of its box: an amount, a count, a rate or a date its widest
 *  value and its header whole (a right-aligned header may wrap, so its widest word); a method its
 *  widest label, cut down to a name's least; an invoice's number down to a usual number's width; a
 *  currency's code whole; a name (a customer, a tax, an item, a category) shares the rest. */
function useReportNeeds(kind: ReportKind, rows: readonly ReportRow[]): ColumnNeed[] {
  const t = useT();
  const methodLabel = useMethodLabel();
  return useMemo(() => {
    const text = cellTexts(methodLabel);
    return REPORT_COLUMNS[kind].map((c): ColumnNeed => {
      const label = columnLabel(t, c);
      const values = () => new Set(rows.map((row) => text(c, row)));
      switch (c.cell) {
        case "money":
          return { whole: fitColumn(label.split(" "), widestAmounts(rows.map((row) => [Number(row[c.key] ?? 0), row.currency as string] as const)), LOOK.text, COLUMN.amount) };
        case "number":
        case "rate":
          return { whole: fitColumn(label.split(" "), values(), LOOK.text, undefined) };
        case "date":
          return { whole: dateColumn(label) };
        case "method":
          return { whole: fitColumn(label, values(), LOOK.text, undefined), least: nameColumn(label) };
        default:
          if (c.key === "invoice_number") return { whole: fitColumn(label, values(), LOOK.text, COLUMN.number), least: COLUMN.number };
          if (c.key === "currency") return { whole: fitColumn(label, values(), LOOK.text, undefined) };
          return { least: nameColumn(label) };
      }
    });
  }, [kind, rows, t, methodLabel]);
}

function ReportTable({ kind, rows, needs }: { kind: ReportKind; rows: ReportRow[]; needs: readonly ColumnNeed[] }) {
  const t = useT();
  const methodLabel = useMethodLabel();
  const { count, marker } = useGrowingRows(rows.length);

  // Where aging's six amounts, whole, would leave the customer's name less than its least
  // (seven-digit sums), each name stands on a line of its own above its amounts.
  const [box, width] = useWidth<HTMLDivElement>();
  const full = useMemo(() => fitListColumns(needs, width), [needs, width]);
  const stacked = kind === "aging" && !full.fits;
  const fit = useMemo(() => (stacked ? fitListColumns(needs.slice(1), width) : full), [stacked, needs, width, full]);
  const columns = stacked ? REPORT_COLUMNS[kind].slice(1) : REPORT_COLUMNS[kind];

  const cell = cellTexts(methodLabel);
  const cells = (row: ReportRow) =>
    columns.map((c) => {
      const text = cell(c, row);
      const right = rightAligned(c);
      return (
        // A name, a method or a number longer than its column is cut, whole in its title.
        <Td
          key={c.key}
          align={right ? "right" : "left"}
          className={mergeClasses(right || c.cell === "date" ? "whitespace-nowrap" : "truncate", c.key === "profit" && Number(row.profit ?? 0) < 0 && "text-danger")}
          title={right || c.cell === "date" ? undefined : text}
        >
          {text}
        </Td>
      );
    });

  return (
    <Table boxRef={box} data-testid="report-table" data-kind={kind} data-stacked={stacked || undefined} className={mergeClasses("table-fixed", fit.compact && COMPACT_CELLS)}>
        <Columns widths={fit.widths} />
        <thead>
          <tr>
            {columns.map((c) => (
              // A header wider than its amounts ("Noch nicht fällig") goes over two lines.
              <Th key={c.key} align={rightAligned(c) ? "right" : "left"} className={mergeClasses(rightAligned(c) && "whitespace-normal")}>
                {columnLabel(t, c)}
              </Th>
            ))}
          </tr>
        </thead>
        {stacked ? (
          rows.slice(0, count).map((row, i) => {
            const target = rowTarget(kind, row);
            const name = cell(REPORT_COLUMNS[kind][0], row);
            // The name's line and its amounts' are one record: one click, one highlight.
            return (
              <tbody key={i} className={mergeClasses(target && "group cursor-pointer")} onClick={target ? () => navigate(target) : undefined}>
                <tr className="group-hover:bg-surface-2">
                  <Td colSpan={columns.length} className="border-b-0 pb-0">
                    {/* No width of its own, so a long name is cut rather than widening the table. */}
                    <div className="w-0 min-w-full truncate" title={name}>
                      {name}
                    </div>
                  </Td>
                </tr>
                <tr className="group-hover:bg-surface-2">{cells(row)}</tr>
              </tbody>
            );
          })
        ) : (
          <tbody>
            {rows.slice(0, count).map((row, i) => {
              const target = rowTarget(kind, row);
              return (
                <Tr key={i} onClick={target ? () => navigate(target) : undefined}>
                  {cells(row)}
                </Tr>
              );
            })}
          </tbody>
        )}
        {count < rows.length && (
          <tbody>
            <tr ref={marker} aria-hidden="true">
              <td colSpan={columns.length} className="h-8" />
            </tr>
          </tbody>
        )}
      </Table>
  );
}
