// The page at /customers: search, active or archived customers, CSV import and export.
import { Download, Pencil, Plus, Upload, Users } from "lucide-react";
import { useMemo, useState } from "react";
import { listCustomers } from "../api/customers";
import { writeTextFile } from "../api/files";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { CSV_FILTER, saveFileDialog } from "../shell/dialogs";
import { formatMoney } from "../shell/format";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { navigate, useRoute } from "../shell/router";
import {
  amountColumn,
  Button,
  Card,
  type ColumnNeed,
  Columns,
  COMPACT_CELLS,
  EmptyState,
  fitColumn,
  LoadingBlock,
  LOOK,
  mergeClasses,
  nameColumn,
  PageHeader,
  SearchInput,
  Table,
  Td,
  Th,
  Tr,
  useColumnFit,
} from "../ui";
import { CsvImportDialog } from "./CsvImportDialog";
import { customersCsv } from "./customerForm";
import { CustomerFormDialog } from "./CustomerFormDialog";
import type { CustomerRow } from "./types";

// The edit button's column: the icon button and the cell's padding.
const EDIT_COLUMN = 57;

export function CustomerList() {
  const t = useT();
  const route = useRoute();
  const { businessId } = useApp();
  const [search, setSearch] = useState("");
  const [archived, setArchived] = useState(false);
  const [formOpen, setFormOpen] = useState(() => route.query.get("new") === "1");
  const [editing, setEditing] = useState<CustomerRow | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  const list = useCommandQuery(listCustomers, { business_id: businessId, search, archived });
  const rows = useMemo(() => list.data ?? [], [list.data]);

  function openForm(row: CustomerRow | null) {
    setEditing(row);
    setFormOpen(true);
  }

  const exportCsv = useCommandMutation(
    async (invoke) => {
      const all = await invoke(listCustomers, { business_id: businessId, search: "", archived: false });
      const path = await saveFileDialog("customers.csv", [CSV_FILTER]);
      if (!path) return CANCELLED;
      return invoke(writeTextFile, { path, contents: customersCsv(all) });
    },
    { refresh: "none", success: t("common.exported", "Exported") },
  );

  // The name and the e-mail share the room that the count, the balance and the edit button leave,
  // each cut where it must, whole in its title; a phone number is whole where there is room.
  const needs = useMemo((): ColumnNeed[] => {
    const phone = t("common.phone", "Phone");
    return [
      { least: nameColumn(t("customers.name", "Name")) },
      { least: nameColumn(t("common.email", "Email")) },
      { whole: fitColumn(phone, rows.map((c) => c.phone ?? ""), LOOK.text, undefined), least: nameColumn(phone) },
      { whole: fitColumn(t("customers.invoices", "Invoices"), rows.map((c) => String(c.invoice_count)), LOOK.text, undefined) },
      { whole: amountColumn(t("customers.balance", "Balance"), rows.map((c) => [c.balance, c.currency] as const)) },
      { whole: EDIT_COLUMN },
    ];
  }, [rows, t]);
  const [listBox, { widths, compact }] = useColumnFit(needs);

  const emptyTitle =
    search !== ""
      ? t("common.no_results", "No matches")
      : archived
        ? t("customers.none_archived", "No archived customers")
        : t("customers.empty", "No customers yet");

  return (
    <>
      <PageHeader
        title={t("nav.customers", "Customers")}
        subtitle={t("customers.subtitle", "Everyone you bill. Details follow them to every invoice.")}
        actions={
          <>
            <Button onClick={() => setImportOpen(true)}>
              <Upload className="size-3.5" aria-hidden />
              {t("import.button", "Import CSV")}
            </Button>
            <Button onClick={() => exportCsv.mutate()}>
              <Download className="size-3.5" aria-hidden />
              {t("common.export", "Export")}
            </Button>
            <Button variant="primary" onClick={() => openForm(null)}>
              <Plus className="size-3.5" aria-hidden />
              {t("customers.new", "New customer")}
            </Button>
          </>
        }
      />
      <Card padded={false}>
        <div className="flex flex-wrap items-center justify-between gap-3 border-b border-app p-3">
          <SearchInput value={search} onChange={setSearch} placeholder={t("customers.search", "Search name, company, email…")} />
          <div className="inline-flex rounded-lg border border-app p-0.5" role="group">
            {[false, true].map((value) => (
              <button
                key={String(value)}
                type="button"
                aria-pressed={archived === value}
                onClick={() => setArchived(value)}
                className={mergeClasses(
                  "rounded-md px-3 py-1 text-[12px] font-medium text-muted",
                  archived === value && "bg-surface-2 text-text shadow-xs",
                )}
              >
                {value ? t("common.archived", "Archived") : t("common.active", "Active")}
              </button>
            ))}
          </div>
        </div>
        {list.isLoading ? (
          <LoadingBlock />
        ) : rows.length === 0 ? (
          <EmptyState
            icon={<Users />}
            title={emptyTitle}
            description={search === "" && !archived ? t("customers.empty_desc", "Add your first customer or import them from a CSV file.") : undefined}
          />
        ) : (
          <Table boxRef={listBox} className={mergeClasses("table-fixed", compact && COMPACT_CELLS)}>
            <Columns widths={widths} />
            <thead>
              <tr>
                <Th>{t("customers.name", "Name")}</Th>
                <Th>{t("common.email", "Email")}</Th>
                <Th>{t("common.phone", "Phone")}</Th>
                <Th align="right">{t("customers.invoices", "Invoices")}</Th>
                <Th align="right">{t("customers.balance", "Balance")}</Th>
                <Th />
              </tr>
            </thead>
            <tbody>
              {rows.map((c) => (
                <Tr key={c.id} data-testid="customer-row" onClick={() => navigate(`/customers/${c.id}`)}>
                  <Td>
                    <div className="truncate font-medium" title={c.name}>
                      {c.name}
                    </div>
                    {c.company && c.company !== c.name && (
                      <div className="truncate text-[12px] text-muted" title={c.company}>
                        {c.company}
                      </div>
                    )}
                  </Td>
                  <Td className="truncate text-muted" title={c.email ?? undefined}>
                    {c.email}
                  </Td>
                  <Td className="truncate text-muted" title={c.phone ?? undefined}>
                    {c.phone}
                  </Td>
                  <Td align="right">{c.invoice_count}</Td>
                  <Td align="right" className={mergeClasses("whitespace-nowrap", c.balance > 0 ? "font-semibold" : "text-muted")}>
                    {formatMoney(c.balance, c.currency)}
                  </Td>
                  <Td align="right">
                    <Button
                      variant="ghost"
                      size="icon"
                      aria-label={t("common.edit", "Edit")}
                      onClick={(e) => {
                        e.stopPropagation();
                        openForm(c);
                      }}
                    >
                      <Pencil className="size-3.5" aria-hidden />
                    </Button>
                  </Td>
                </Tr>
              ))}
            </tbody>
          </Table>
        )}
      </Card>
      <CustomerFormDialog open={formOpen} onOpenChange={setFormOpen} customer={editing} />
      <CsvImportDialog open={importOpen} onOpenChange={setImportOpen} />
    </>
  );
}
