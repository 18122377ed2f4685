// The invoice, quote and credit-note lists: status, dates and search, sums per currency and
// the CSV export. The three routes show this one page, so search and dates survive a switch.
import { Download, FileText, Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { CSV_FILTER, saveFileDialog } from "../shell/dialogs";
import { formatDisplayDate, formatMoney } from "../shell/format";
import { LAST_DOC_KIND_KEY } from "../shell/frame";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { navigate } from "../shell/router";
import { Button, Card, EmptyState, Input, LoadingBlock, mergeClasses, PageHeader, SearchInput, Table, Td, Th, Tr } from "../ui";
import { documentsCsv, footerSums, STATUS_OPTIONS } from "./listModel";
import type { DocKind, DocumentRow } from "./types";
import { StatusBadge, useStatusLabel } from "./widgets";

export function DocumentListPage({ kind }: { kind: DocKind }) {
  const t = useT();
  const statusLabel = useStatusLabel();
  const { businessId } = useApp();
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<string | null>(null);
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");

  useEffect(() => {
    sessionStorage.setItem(LAST_DOC_KIND_KEY, kind);
    setStatus(null);
  }, [kind]);

  const filter = { kind, search, status, from: from || null, to: to || null };
  const list = useCommandQuery<DocumentRow[]>("list_documents", { business_id: businessId, filter });
  const rows = list.data ?? [];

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
        return await invoke("write_text_file", { path, contents: documentsCsv(rows) });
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

  return (
    <>
      <PageHeader
        title={texts.title}
        subtitle={texts.subtitle}
        actions={
          <>
            <Button onClick={() => exportCsv.mutate()} disabled={rows.length === 0}>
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
            <Input type="date" className="w-[150px]" title={t("common.from", "From")} aria-label={t("common.from", "From")} value={from} onChange={(e) => setFrom(e.target.value)} />
            <span className="text-muted">–</span>
            <Input type="date" className="w-[150px]" title={t("common.to", "To")} aria-label={t("common.to", "To")} value={to} onChange={(e) => setTo(e.target.value)} />
            <SearchInput value={search} onChange={setSearch} placeholder={t("documents.search", "Search number, customer…")} className="w-[240px]" />
          </div>
        </div>
        {list.isPending ? (
          <LoadingBlock />
        ) : rows.length === 0 ? (
          <EmptyState
            icon={<FileText />}
            title={filtered ? t("common.no_results", "No matches") : t("documents.empty", "Nothing here yet")}
            action={search === "" && status === null ? newButton : undefined}
          />
        ) : (
          <>
            <Table data-testid="document-list">
              <thead>
                <tr>
                  <Th>{t("common.number", "Number")}</Th>
                  <Th>{t("common.customer", "Customer")}</Th>
                  <Th>{t("common.date", "Date")}</Th>
                  <Th>{fourth}</Th>
                  <Th align="right">{t("common.total", "Total")}</Th>
                  {kind === "invoice" && <Th align="right">{t("common.balance", "Balance")}</Th>}
                  {kind === "credit_note" && <Th align="right">{t("credit_notes.remaining", "Remaining")}</Th>}
                  <Th align="right">{t("common.status", "Status")}</Th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => (
                  <Tr key={r.id} onClick={() => navigate(`/documents/${r.id}`)}>
                    <Td className="font-medium">{r.number}</Td>
                    <Td>
                      <div>{r.customer_name}</div>
                      {r.customer_company && r.customer_company !== r.customer_name && (
                        <div className="text-[11px] text-muted">{r.customer_company}</div>
                      )}
                    </Td>
                    <Td>{formatDisplayDate(r.issue_date)}</Td>
                    <Td className={r.display_status === "overdue" ? "text-danger" : "text-muted"}>
                      {kind === "credit_note" ? r.reference : formatDisplayDate(kind === "quote" ? r.valid_until : r.due_date)}
                    </Td>
                    <Td align="right">{formatMoney(r.total, r.currency)}</Td>
                    {kind !== "quote" && (
                      <Td align="right" className={r.balance > 0 ? "font-medium" : "text-muted"}>
                        {formatMoney(r.balance, r.currency)}
                      </Td>
                    )}
                    <Td align="right">
                      <StatusBadge status={r.display_status} />
                    </Td>
                  </Tr>
                ))}
              </tbody>
            </Table>
            <div className="flex flex-wrap justify-end gap-x-6 gap-y-1 px-4 py-3 text-[13px] text-muted" data-testid="list-footer">
              {footerSums(rows).map((s) => (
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
        )}
      </Card>
    </>
  );
}
