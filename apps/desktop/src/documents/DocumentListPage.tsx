// The invoice, quote and credit-note lists: status, dates and search, sums per currency and
// the CSV export. The three routes show this one page, so search and dates survive a switch.
import { Download, FileText, Plus } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { listDocuments } from "../api/documents";
import { writeTextFile } from "../api/files";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { CSV_FILTER, saveFileDialog } from "../shell/dialogs";
import { dateYearRefused, formatDisplayDate, formatMoney, formatPlainNumber } from "../shell/format";
import { LAST_DOC_KIND_KEY } from "../shell/frame";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { useListWindows } from "../shell/listWindows";
import { FRESH_MS } from "../shell/query";
import { mainScrollElement, navigate } from "../shell/router";
import { SettledSearchInput } from "../shell/SettledSearchInput";
import {
  amountColumn,
  Button,
  Card,
  COLUMN,
  Columns,
  type ColumnNeed,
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
  statusColumn,
  Table,
  Td,
  Th,
  Tr,
  useColumnFit,
  useLastAccepted,
  VirtualTableBody,
  YearRefusal,
} from "../ui";
import { documentsCsv, LIST_LIMIT, SEARCH_PAUSE_MS, STATUS_OPTIONS, type CurrencySum } from "./listModel";
import type { DocKind, DocumentRow } from "./types";
import { StatusBadge, useStatusLabel, useStatusLabels } from "./widgets";

type ListArgs = { business_id?: number; filter?: { kind?: DocKind } };

// Row heights in pixels: one line, or two when the company stands under the customer's name.
const ROW = 42;
const ROW_WITH_COMPANY = 58;
const companyLine = (r: DocumentRow | undefined) => Boolean(r?.customer_company && r.customer_company !== r.customer_name);

export function DocumentListPage({ kind }: { kind: DocKind }) {
  const t = useT();
  const statusLabel = useStatusLabel();
  const statusLabels = useStatusLabels();
  const { businessId } = useApp();
  // The search as the list asks for it: the field's text once typing pauses.
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<string | null>(null);
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");

  useEffect(() => {
    sessionStorage.setItem(LAST_DOC_KIND_KEY, kind);
    setStatus(null);
  }, [kind]);

  // The list is read a window at a time: the rows in view, with the list's length, its footer
  // sums and whether it was cut at its limit (5,000, the command's own). It keeps its rows on
  // screen until the answer for new text is in, and a refused year keeps the last period asked.
  const [askFrom, askTo] = useLastAccepted([from, to], !dateYearRefused(from) && !dateYearRefused(to));
  const filter = { kind, search, status, from: askFrom || null, to: askTo || null };
  const list = useListWindows<DocumentRow, CurrencySum>(
    listDocuments,
    { business_id: businessId, filter },
    {
      // Rows of another kind or business are never shown as if they were this list's.
      keepFrom: (previous) => {
        const args = previous as ListArgs;
        return args.business_id === businessId && args.filter?.kind === kind;
      },
      // Each text typed is an answer of its own; one goes once no screen has shown it for as long
      // as it stays fresh.
      ...(search !== "" && { gcTime: FRESH_MS }),
    },
  );
  const { rows, sums, more: cut, onRange, companyRows } = list;

  const texts = {
    invoice: {
      title: t("nav.invoices", "Invoices"),
      subtitle: t("invoices.subtitle", "Bills you've sent and what's still owed."),
      new: t("invoices.new", "New invoice"),
    },
    quote: {
      title: t("nav.quotes", "Quotes"),
      subtitle: t("quotes.subtitle", "Price the job first. Convert to an invoice in one click."),
      new: t("quotes.new", "New quote"),
    },
    credit_note: {
      title: t("nav.credit_notes", "Credit notes"),
      subtitle: t("credit_notes.subtitle", "Correct or refund issued invoices."),
      new: t("credit_notes.new", "New credit note"),
    },
  }[kind];

  const newButton = (
    <Button variant="primary" onClick={() => navigate(`/documents/new?kind=${kind}`)}>
      <Plus className="size-4" aria-hidden />
      {texts.new}
    </Button>
  );

  const exportCsv = useCommandMutation(
    async (invoke) => {
      const path = await saveFileDialog(`${kind}s.csv`, [CSV_FILTER]);
      if (!path) return CANCELLED;
      try {
        // Every listed row, not only the windows read so far.
        const all = await invoke(listDocuments, { business_id: businessId, filter: { ...filter, limit: LIST_LIMIT } });
        return await invoke(writeTextFile, { path, contents: documentsCsv(all) });
      } catch {
        // A failed write shows nothing, neither an error nor the success toast; the list is unchanged.
        return CANCELLED;
      }
    },
    { refresh: "none", success: t("common.exported", "Exported") },
  );

  const fourth = {
    invoice: t("documents.due", "Due"),
    quote: t("documents.valid_until", "Valid until"),
    credit_note: t("common.reference", "Reference"),
  }[kind];
  const filtered = search !== "" || status !== null || from !== "" || to !== "";

  // Each column of short values as wide as its header and its longest value in this language: the
  // numbers and amounts of the rows held, those of the first window and of the windows in view (a
  // window in view with longer ones widens the column; a row not read is a hole of the array,
  // which `map` would skip), a date of every month, every status. Measured only when these
  // change, not as the window is resized. Where the box is too narrow for them (seven-digit sums
  // and long numbers in a small window), the issue date is left out first, and a number typed
  // longer still is cut, so that the names keep their room.
  const needs = useMemo((): ColumnNeed[] => {
    const amount = (header: string, minor: (r: DocumentRow) => number) => ({ whole: amountColumn(header, Array.from(rows, (r) => r && ([minor(r), r.currency] as const))) });
    const number = { whole: fitColumn(t("common.number", "Number"), Array.from(rows, (r) => r?.number ?? ""), LOOK.medium, COLUMN.number), least: COLUMN.number };
    const customer = { least: nameColumn(t("common.customer", "Customer")) };
    const date = { whole: dateColumn(t("common.date", "Date")), optional: true };
    const status = { whole: statusColumn(t("common.status", "Status"), statusLabels) };
    const total = amount(t("common.total", "Total"), (r) => r.total);
    return kind === "quote"
      ? [number, customer, date, { whole: dateColumn(fourth, COLUMN.validUntil) }, total, status]
      : [
          number,
          customer,
          date,
          kind === "credit_note" ? { least: nameColumn(fourth) } : { whole: dateColumn(fourth) },
          total,
          amount(kind === "invoice" ? t("common.balance", "Balance") : t("credit_notes.remaining", "Remaining"), (r) => r.balance),
          status,
        ];
  }, [rows, kind, fourth, t, statusLabels]);
  const [listBox, fit] = useColumnFit(needs);
  const { widths, compact } = fit;
  const dated = widths[2] !== null;
  const columnCount = widths.filter((w) => w !== null).length;

  // The table and its footer change only with the rows, not with the filter bar's other changes.
  const listed = useMemo(
    () => (
      <>
        <Table data-testid="document-list" boxRef={listBox} className={mergeClasses("table-fixed", compact && COMPACT_CELLS)}>
          <Columns widths={widths} />
          <thead>
            <tr>
              <Th>{t("common.number", "Number")}</Th>
              <Th>{t("common.customer", "Customer")}</Th>
              {dated && <Th>{t("common.date", "Date")}</Th>}
              <Th>{fourth}</Th>
              <Th align="right">{t("common.total", "Total")}</Th>
              {kind === "invoice" && <Th align="right">{t("common.balance", "Balance")}</Th>}
              {kind === "credit_note" && <Th align="right">{t("credit_notes.remaining", "Remaining")}</Th>}
              <Th align="right">{t("common.status", "Status")}</Th>
            </tr>
          </thead>
          <VirtualTableBody
            rows={rows}
            columns={columnCount}
            // A row not read yet is drawn at the height it will have once read: a list that learnt
            // its rows' heights only from the rows would move what is in view as windows arrive.
            rowHeight={(r, i) => ((r ? companyLine(r) : companyRows.has(i)) ? ROW_WITH_COMPANY : ROW)}
            getScrollElement={mainScrollElement}
            onRange={onRange}
            renderRow={(r, height, i) => !r ? (
              <tr key={`unread-${i}`} style={{ height }} aria-busy="true">
                <td colSpan={columnCount} className="border-b border-app" />
              </tr>
            ) : (
              <Tr key={r.id} style={{ height }} onClick={() => navigate(`/documents/${r.id}`)}>
                <Td className="truncate font-medium" title={r.number}>
                  {r.number}
                </Td>
                <Td className="truncate">
                  <div className="truncate" title={r.customer_name}>
                    {r.customer_name}
                  </div>
                  {companyLine(r) && (
                    <div className="truncate text-[11px] text-muted" title={r.customer_company ?? undefined}>
                      {r.customer_company}
                    </div>
                  )}
                </Td>
                {dated && <Td className="whitespace-nowrap">{formatDisplayDate(r.issue_date)}</Td>}
                <Td
                  className={mergeClasses(kind === "credit_note" ? "truncate" : "whitespace-nowrap", r.display_status === "overdue" ? "text-danger" : "text-muted")}
                  title={kind === "credit_note" ? (r.reference ?? undefined) : undefined}
                >
                  {kind === "credit_note" ? r.reference : formatDisplayDate(kind === "quote" ? r.valid_until : r.due_date)}
                </Td>
                <Td align="right" className="whitespace-nowrap">
                  {formatMoney(r.total, r.currency)}
                </Td>
                {kind !== "quote" && (
                  <Td align="right" className={mergeClasses("whitespace-nowrap", r.balance > 0 ? "font-medium" : "text-muted")}>
                    {formatMoney(r.balance, r.currency)}
                  </Td>
                )}
                <Td align="right" className="whitespace-nowrap">
                  <StatusBadge status={r.display_status} />
                </Td>
              </Tr>
            )}
          />
        </Table>
        <div className="flex flex-wrap items-center justify-end gap-x-6 gap-y-1 px-4 py-3 text-[13px] text-muted" data-testid="list-footer">
          {cut && <span>{t("lists.sums_of", "Sums of the {{n}} listed", { n: formatPlainNumber(rows.length) })}</span>}
          {sums.map((s) => (
            <span key={s.currency}>
              {t("common.total", "Total")}: <b className="tabular text-text">{formatMoney(s.total, s.currency)}</b>
              {kind !== "quote" && (
                <>
                  {" · "}
                  {t("common.balance", "Balance")}: <b className="tabular text-text">{formatMoney(s.balance, s.currency)}</b>
                </>
              )}
            </span>
          ))}
        </div>
      </>
    ),
    [rows, sums, cut, kind, fourth, t, onRange, companyRows, listBox, widths, compact, dated, columnCount],
  );

  return (
    <>
      <PageHeader
        title={texts.title}
        subtitle={texts.subtitle}
        actions={
          <>
            <Button onClick={() => exportCsv.mutate()} disabled={list.count === 0 || list.isPlaceholderData}>
              <Download className="size-4" aria-hidden />
              {t("common.export", "Export")}
            </Button>
            {newButton}
          </>
        }
      />
      <Card padded={false}>
        <div className="flex flex-wrap items-center gap-2 border-b border-app px-3 py-2.5">
          <div className="flex flex-wrap gap-1" role="group">
            {[null, ...STATUS_OPTIONS[kind]].map((option) => (
              <button
                key={option ?? "all"}
                type="button"
                aria-pressed={status === option}
                onClick={() => setStatus(option)}
                className={mergeClasses(
                  "rounded-md px-2.5 py-1 text-[12px] font-medium text-muted hover:bg-surface-2",
                  status === option && "bg-surface-2 text-text",
                )}
              >
                {option === null
                  ? t("common.all", "All")
                  : option === "unpaid"
                    ? t("status.unpaid", "Unpaid")
                    : statusLabel(option)}
              </button>
            ))}
          </div>
          <div className="ml-auto flex flex-wrap items-center gap-2">
            <DateInput
              className="w-[150px]"
              title={t("common.from", "From")}
              aria-label={t("common.from", "From")}
              value={from}
              onChange={(e) => setFrom(e.target.value)}
            />
            <span className="text-muted">–</span>
            <DateInput
              className="w-[150px]"
              title={t("common.to", "To")}
              aria-label={t("common.to", "To")}
              value={to}
              onChange={(e) => setTo(e.target.value)}
            />
            <YearRefusal dates={[from, to]} />
            <SettledSearchInput onSettled={setSearch} pauseMs={SEARCH_PAUSE_MS} placeholder={t("documents.search", "Search number, customer…")} className="w-[240px]" />
            <span className="w-4" role="status" aria-busy={list.isPlaceholderData}>
              {list.isPlaceholderData && <Spinner />}
            </span>
          </div>
        </div>
        {cut && (
          <p className="border-b border-app bg-[#fffbeb] px-4 py-2 text-[12px] text-[#b75000] dark:bg-[#461901]/50 dark:text-[#ffd236]" data-testid="list-cut">
            {t("lists.cut", "Only the newest {{n}} are listed. Narrow the dates, the status or the search to reach older ones.", {
              n: formatPlainNumber(LIST_LIMIT),
            })}
          </p>
        )}
        {list.isPending ? (
          <LoadingBlock />
        ) : list.count === 0 ? (
          <EmptyState
            icon={<FileText />}
            title={filtered ? t("common.no_results", "No matches") : t("documents.empty", "Nothing here yet")}
            action={search === "" && status === null ? newButton : undefined}
          />
        ) : (
          listed
        )}
      </Card>
    </>
  );
}
