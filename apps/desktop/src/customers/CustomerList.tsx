// The page at /customers: search, active or archived customers, CSV import and export.
import { Download, Pencil, Plus, Upload, Users } from "lucide-react";
import { useState } from "react";
import { listCustomers } from "../api/customers";
import { writeTextFile } from "../api/files";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { CSV_FILTER, saveFileDialog } from "../shell/dialogs";
import { formatMoney } from "../shell/format";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { navigate, useRoute } from "../shell/router";
import { Button, Card, COMPACT_CELLS, EmptyState, LoadingBlock, mergeClasses, PageHeader, SearchInput, Table, Td, Th, Tr } from "../ui";
import { CsvImportDialog } from "./CsvImportDialog";
import { customersCsv } from "./customerForm";
import { CustomerFormDialog } from "./CustomerFormDialog";
import type { CustomerRow } from "./types";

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
  const rows = list.data ?? [];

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
          <Table className={COMPACT_CELLS}>
            <thead>
              <tr>
                <Th>{t("customers.name", "Name")}</Th>
                <Th>{t("common.email", "Email")}</Th>
                <Th>{t("common.phone", "Phone")}</Th>
                <Th align="right">{t("customers.invoices", "Invoices")}</Th>
                <Th align="right">{t("customers.balance", "Balance")}</Th>
                <Th className="w-10" />
              </tr>
            </thead>
            <tbody>
              {rows.map((c) => (
                <Tr key={c.id} data-testid="customer-row" onClick={() => navigate(`/customers/${c.id}`)}>
                  <Td>
                    <div className="font-medium">{c.name}</div>
                    {c.company && c.company !== c.name && <div className="text-[12px] text-muted">{c.company}</div>}
                  </Td>
                  <Td className="text-muted">{c.email}</Td>
                  <Td className="text-muted">{c.phone}</Td>
                  <Td align="right">{c.invoice_count}</Td>
                  <Td align="right" className={c.balance > 0 ? "font-semibold" : "text-muted"}>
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
