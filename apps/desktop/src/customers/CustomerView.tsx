// The page at /customers/:id: balance figures, details, documents and payments of one customer.
import { Archive, ArchiveRestore, MoreHorizontal, Pencil, Plus, ScrollText, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import { archiveCustomer, deleteCustomer, getCustomer } from "../api/customers";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { formatDisplayDate, formatMoney } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery, useInvalidateAll } from "../shell/query";
import { mainScrollElement, navigate } from "../shell/router";
import {
  amountColumn,
  Badge,
  Button,
  Card,
  COLUMN,
  type ColumnNeed,
  Columns,
  COMPACT_CELLS,
  ConfirmDialog,
  dateColumn,
  fitColumn,
  LoadingBlock,
  LOOK,
  Menu,
  MenuContent,
  MenuItem,
  MenuSeparator,
  MenuTrigger,
  mergeClasses,
  PageHeader,
  StatCard,
  statusColumn,
  Table,
  Td,
  Th,
  Tr,
  useColumnFit,
  VirtualTableBody,
} from "../ui";
import { addressLines } from "./customerForm";
import { CustomerFormDialog } from "./CustomerFormDialog";
import { BackLink, kindLabel, MissingRecord, StatusBadge, useStatusLabels } from "./docWidgets";

// Row heights in pixels, fixed so that a customer of hundreds of documents draws only the rows in
// view: a document shows its number over its kind, a payment one line.
const DOCUMENT_ROW = 58;
const PAYMENT_ROW = 42;

export function CustomerView({ id }: { id: number }) {
  const t = useT();
  const statusLabels = useStatusLabels();
  const { businessId } = useApp();
  const invalidateAll = useInvalidateAll();
  const query = useCommandQuery(getCustomer, { business_id: businessId, id });
  const [editOpen, setEditOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const archive = useCommandMutation(archiveCustomer);
  const remove = useCommandMutation(deleteCustomer, {
    onSuccess: () => navigate("/customers", true),
    onError: () => setDeleteOpen(false),
  });
  const c = query.data;
  // The columns of short values as wide as their headers and longest values in this language,
  // measured when the customer's answer or the language changes, not at every drawing. Beside the
  // details, a narrow card of seven-digit sums leaves the date out and then cuts a long number;
  // a payment's number is cut before its method and reference lose their room.
  const { documentNeeds, paymentNeeds } = useMemo((): Record<string, ColumnNeed[]> => {
    if (!c) return { documentNeeds: [], paymentNeeds: [] };
    const date = dateColumn(t("common.date", "Date"));
    const numbers = c.documents.flatMap((d) => [d.number, kindLabel(t, d.kind)]);
    return {
      documentNeeds: [
        { whole: fitColumn(t("common.number", "Number"), numbers, LOOK.medium, COLUMN.number), least: COLUMN.number },
        { whole: date, optional: true },
        { whole: amountColumn(t("common.total", "Total"), c.documents.map((d) => [d.total, d.currency] as const)) },
        { whole: amountColumn(t("common.balance", "Balance"), c.documents.map((d) => [d.balance, d.currency] as const)) },
        { whole: statusColumn(t("common.status", "Status"), statusLabels) },
      ],
      paymentNeeds: [
        { whole: date },
        { whole: fitColumn("", c.payments.map((p) => p.invoice_number ?? ""), LOOK.text, COLUMN.number), least: COLUMN.number },
        {},
        { whole: amountColumn("", c.payments.map((p) => [p.amount, p.currency] as const)) },
      ],
    };
  }, [c, t, statusLabels]);
  const [documentBox, documentFit] = useColumnFit(documentNeeds);
  const [paymentBox, paymentFit] = useColumnFit(paymentNeeds);
  if (query.error && !c) return <MissingRecord error={query.error} backTo="/customers" backLabel={t("nav.customers", "Customers")} />;
  if (!c) return <LoadingBlock />;

  const archived = c.archived_at != null;
  // A payment's method and reference, one line.
  const paymentNote = (p: (typeof c.payments)[number]) => `${p.method ? t(`method.${p.method}`, p.method) : ""} ${p.reference ?? ""}`.trim();

  const dated = documentFit.widths[1] !== null;

  const details: [string, React.ReactNode][] = [];
  if (c.email) details.push([t("common.email", "Email"), c.email]);
  if (c.phone) details.push([t("common.phone", "Phone"), c.phone]);
  const address = addressLines(c as unknown as Record<string, unknown>);
  if (address.length) {
    details.push([
      t("customers.billing_address", "Billing address"),
      address.map((line, i) => <div key={i}>{line}</div>),
    ]);
  }
  if (c.tax_id) details.push([t("customers.tax_id", "Customer tax ID"), c.tax_id]);
  details.push([
    `${t("common.currency", "Currency")} · ${t("customers.language", "Document language")}`,
    `${c.currency} · ${c.language.toUpperCase()}`,
  ]);
  if (c.payment_terms_days != null) details.push([t("customers.terms", "Payment terms (days)"), c.payment_terms_days]);

  return (
    <>
      <PageHeader
        back={<BackLink fallback="/customers" label={t("nav.customers", "Customers")} />}
        title={
          <span className="flex items-center gap-2">
            {c.name}
            {archived && <Badge>{t("common.archived", "Archived")}</Badge>}
          </span>
        }
        subtitle={c.company && c.company !== c.name ? c.company : c.email}
        actions={
          <>
            <Button onClick={() => navigate(`/statements?customer=${id}`)}>
              <ScrollText className="size-3.5" aria-hidden />
              {t("statements.generate", "Statement")}
            </Button>
            <Button onClick={() => navigate(`/documents/new?kind=quote&customer=${id}`)}>{t("dashboard.new_quote", "New quote")}</Button>
            <Button variant="primary" onClick={() => navigate(`/documents/new?kind=invoice&customer=${id}`)}>
              <Plus className="size-3.5" aria-hidden />
              {t("dashboard.new_invoice", "New invoice")}
            </Button>
            <Menu>
              <MenuTrigger asChild>
                <Button size="icon" aria-label={t("common.more_actions", "More actions")} title={t("common.more_actions", "More actions")}>
                  <MoreHorizontal className="size-4" aria-hidden />
                </Button>
              </MenuTrigger>
              <MenuContent>
                <MenuItem icon={<Pencil />} onSelect={() => setEditOpen(true)}>
                  {t("common.edit", "Edit")}
                </MenuItem>
                <MenuItem icon={archived ? <ArchiveRestore /> : <Archive />} onSelect={() => archive.mutate({ business_id: businessId, id, archived: !archived })}>
                  {archived ? t("common.unarchive", "Restore") : t("common.archive", "Archive")}
                </MenuItem>
                <MenuSeparator />
                <MenuItem icon={<Trash2 />} danger onSelect={() => setDeleteOpen(true)}>
                  {t("common.delete", "Delete")}
                </MenuItem>
              </MenuContent>
            </Menu>
          </>
        }
      />
      <div className="mb-4 grid grid-cols-3 gap-4">
        <StatCard label={t("customers.balance", "Balance")} value={formatMoney(c.balance, c.currency)} tone={c.balance > 0 ? "red" : undefined} />
        <StatCard label={t("customers.total_invoiced", "Total invoiced")} value={formatMoney(c.total_invoiced, c.currency)} />
        <StatCard label={t("customers.total_paid", "Total paid")} value={formatMoney(c.total_paid, c.currency)} tone="green" />
      </div>

      {/* Beside the details, the documents' five columns have too little room in a window narrower
          than the large breakpoint: there the cards stand one under the other. */}
      <div className="grid items-start gap-4 lg:grid-cols-3">
        <Card
          title={t("customers.tab_details", "Details")}
          actions={
            <Button variant="ghost" size="icon" aria-label={t("common.edit", "Edit")} onClick={() => setEditOpen(true)}>
              <Pencil className="size-3.5" aria-hidden />
            </Button>
          }
        >
          <dl className="space-y-3 text-[13px]" data-testid="customer-details">
            {details.map(([label, value]) => (
              <div key={label}>
                <dt className="text-[12px] text-muted">{label}</dt>
                <dd className="selectable break-words">{value}</dd>
              </div>
            ))}
            {c.tax_exempt === 1 && <Badge color="amber">{t("customers.exempt_badge", "Tax exempt")}</Badge>}
            {c.notes && (
              <div>
                <dt className="text-[12px] text-muted">{t("common.notes", "Notes")}</dt>
                <dd className="selectable break-words whitespace-pre-line">{c.notes}</dd>
              </div>
            )}
          </dl>
        </Card>

        <div className="space-y-4 lg:col-span-2">
          <Card title={t("customers.documents", "Documents")} padded={false}>
            {c.documents.length === 0 ? (
              <p className="p-4 text-[13px] text-muted">{t("customers.no_documents", "No invoices or quotes yet.")}</p>
            ) : (
              <Table boxRef={documentBox} className={mergeClasses("table-fixed", documentFit.compact && COMPACT_CELLS)} data-testid="customer-documents">
                <Columns widths={documentFit.widths} />
                <thead>
                  <tr>
                    <Th>{t("common.number", "Number")}</Th>
                    {dated && <Th>{t("common.date", "Date")}</Th>}
                    <Th align="right">{t("common.total", "Total")}</Th>
                    <Th align="right">{t("common.balance", "Balance")}</Th>
                    <Th align="right">{t("common.status", "Status")}</Th>
                  </tr>
                </thead>
                <VirtualTableBody
                  rows={c.documents}
                  columns={dated ? 5 : 4}
                  rowHeight={() => DOCUMENT_ROW}
                  getScrollElement={mainScrollElement}
                  renderRow={(d, height) => (
                    <Tr key={d.id} style={{ height }} onClick={() => navigate(`/documents/${d.id}`)}>
                      <Td>
                        {/* A number typed longer than the column is cut, whole in its title. */}
                        <div className="truncate font-medium" title={d.number}>
                          {d.number}
                        </div>
                        <div className="truncate text-[11px] text-muted" title={kindLabel(t, d.kind)}>
                          {kindLabel(t, d.kind)}
                        </div>
                      </Td>
                      {dated && <Td className="whitespace-nowrap text-muted">{formatDisplayDate(d.issue_date)}</Td>}
                      <Td align="right" className="whitespace-nowrap">
                        {formatMoney(d.total, d.currency)}
                      </Td>
                      <Td align="right" className="whitespace-nowrap">
                        {d.kind === "quote" ? t("common.none", "—") : formatMoney(d.balance, d.currency)}
                      </Td>
                      <Td align="right" className="whitespace-nowrap">
                        <StatusBadge status={d.display_status} />
                      </Td>
                    </Tr>
                  )}
                />
              </Table>
            )}
          </Card>

          {c.payments.length > 0 && (
            <Card title={t("nav.payments", "Payments")} padded={false}>
              <Table boxRef={paymentBox} className={mergeClasses("table-fixed", paymentFit.compact && COMPACT_CELLS)} data-testid="customer-payments">
                <Columns widths={paymentFit.widths} />
                <VirtualTableBody
                  rows={c.payments}
                  columns={4}
                  rowHeight={() => PAYMENT_ROW}
                  getScrollElement={mainScrollElement}
                  renderRow={(p, height) => (
                    <Tr key={p.id} style={{ height }} onClick={() => navigate(`/documents/${p.document_id}`)}>
                      <Td className="whitespace-nowrap text-muted">{formatDisplayDate(p.date)}</Td>
                      <Td className="truncate" title={p.invoice_number}>
                        {p.invoice_number}
                      </Td>
                      <Td className="truncate text-muted" title={paymentNote(p)}>
                        {paymentNote(p)}
                      </Td>
                      <Td align="right" className="whitespace-nowrap font-semibold">
                        {formatMoney(p.amount, p.currency)}
                      </Td>
                    </Tr>
                  )}
                />
              </Table>
            </Card>
          )}
        </div>
      </div>

      <CustomerFormDialog
        open={editOpen}
        onOpenChange={(open) => {
          setEditOpen(open);
          if (!open) void invalidateAll();
        }}
        customer={c as unknown as Record<string, unknown>}
      />
      <ConfirmDialog
        open={deleteOpen}
        onOpenChange={setDeleteOpen}
        danger
        loading={remove.isPending}
        title={t("customers.delete_title", "Delete this customer?")}
        description={t("customers.delete_desc", "This can't be undone. Customers with documents can only be archived.")}
        confirmLabel={t("common.delete", "Delete")}
        onConfirm={() => remove.mutate({ business_id: businessId, id })}
      />
    </>
  );
}
