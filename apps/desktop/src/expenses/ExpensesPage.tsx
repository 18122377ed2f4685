// What the business spends in a period, filtered by category and text, totalled per currency,
// with the expense and category dialogs and the CSV export.
import { Download, Paperclip, Plus, Receipt, Settings } from "lucide-react";
import { useState } from "react";
import { listExpenseCategories, listExpenses } from "../api/expenses";
import { useT } from "../i18n";
import { paymentTotals } from "../payments/paymentsModel";
import { useApp } from "../shell/app";
import { useCsvExport } from "../shell/exportCsv";
import { QueryFailure, useReportedError } from "../shell/failure";
import { formatDisplayDate, formatMoney, yearBounds } from "../shell/format";
import { PeriodPresetSelect } from "../shell/PeriodPresetSelect";
import { useCommandQuery } from "../shell/query";
import { Button, Card, EmptyState, LoadingBlock, PageHeader, SearchInput, Select, Table, Td, Th, Tr } from "../ui";
import { ExpenseCategoriesDialog } from "./ExpenseCategoriesDialog";
import { ExpenseDialog } from "./ExpenseDialog";
import { expensesCsv, type ExpenseRow } from "./expensesModel";

export function ExpensesPage() {
  const t = useT();
  const { businessId } = useApp();
  const [period, setPeriod] = useState<[string, string]>(() => {
    const y = yearBounds(0);
    return [y.from, y.to];
  });
  const [from, to] = period;
  const [category, setCategory] = useState("");
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<ExpenseRow | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [categoriesOpen, setCategoriesOpen] = useState(false);

  const list = useCommandQuery(listExpenses, {
    business_id: businessId,
    from,
    to,
    category_id: category === "" ? null : Number(category),
    search,
  });
  const categories = useCommandQuery(listExpenseCategories, { business_id: businessId });
  useReportedError(list.error);
  useReportedError(categories.error);
  const rows = list.data ?? [];

  const exportCsv = useCsvExport();

  const open = (row: ExpenseRow | null) => {
    setEditing(row);
    setDialogOpen(true);
  };

  return (
    <>
      <PageHeader
        title={t("nav.expenses", "Expenses")}
        subtitle={t("expenses.subtitle", "Track what you spend, with receipts, for your profit & loss and tax.")}
        actions={
          <>
            <Button onClick={() => setCategoriesOpen(true)}>
              <Settings className="size-4" aria-hidden />
              {t("expenses.categories", "Expense categories")}
            </Button>
            <Button disabled={rows.length === 0} onClick={() => exportCsv.mutate({ fileName: "expenses.csv", contents: () => expensesCsv(rows) })}>
              <Download className="size-4" aria-hidden />
              {t("common.export", "Export")}
            </Button>
            <Button variant="primary" onClick={() => open(null)}>
              <Plus className="size-4" aria-hidden />
              {t("expenses.new", "New expense")}
            </Button>
          </>
        }
      />
      <Card padded={false}>
        <div className="flex flex-wrap items-center gap-2 border-b border-app px-3 py-2.5">
          <PeriodPresetSelect id="expenses-period" onChange={setPeriod} />
          <Select className="w-[200px]" aria-label={t("expenses.category", "Category")} value={category} onChange={(e) => setCategory(e.target.value)}>
            <option value="">{t("expenses.all_categories", "All categories")}</option>
            {(categories.data ?? []).map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </Select>
          <SearchInput className="w-[344px] max-w-[344px]" value={search} onChange={setSearch} placeholder={t("expenses.search", "Search vendor, description…")} />
          <div className="ml-auto flex flex-wrap gap-4 text-[13px] text-muted" data-testid="expense-totals">
            {paymentTotals(rows).map((s) => (
              <span key={s.currency}>
                {t("common.total", "Total")}: <b className="tabular text-text">{formatMoney(s.total, s.currency)}</b>
              </span>
            ))}
          </div>
        </div>
        {list.isError ? (
          <QueryFailure error={list.error} />
        ) : list.isPending ? (
          <LoadingBlock />
        ) : rows.length === 0 ? (
          <EmptyState icon={<Receipt />} title={t("expenses.empty", "No expenses in this period")} />
        ) : (
          <ExpenseTable rows={rows} onOpen={open} />
        )}
      </Card>
      <ExpenseDialog open={dialogOpen} onOpenChange={setDialogOpen} expense={editing} categories={categories.data ?? []} />
      <ExpenseCategoriesDialog open={categoriesOpen} onOpenChange={setCategoriesOpen} categories={categories.data ?? []} />
    </>
  );
}

function ExpenseTable({ rows, onOpen }: { rows: ExpenseRow[]; onOpen: (row: ExpenseRow) => void }) {
  const t = useT();
  return (
    <Table data-testid="expense-list">
      <thead>
        <tr>
          <Th>{t("common.date", "Date")}</Th>
          <Th>{t("expenses.vendor", "Vendor / supplier")}</Th>
          <Th>{t("expenses.category", "Category")}</Th>
          <Th align="right">{t("expenses.tax_short", "Tax")}</Th>
          <Th align="right">{t("payments.amount_short", "Amount")}</Th>
          <Th className="w-8" />
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <Tr key={r.id} onClick={() => onOpen(r)}>
            <Td className="whitespace-nowrap">{formatDisplayDate(r.date)}</Td>
            <Td>
              <div className="font-medium">{r.vendor || r.description}</div>
              {r.vendor && r.description && <div className="text-[12px] text-muted">{r.description}</div>}
            </Td>
            <Td className="text-muted">{r.category_name}</Td>
            <Td align="right" className="text-muted">
              {r.tax_amount !== 0 ? formatMoney(r.tax_amount, r.currency) : ""}
            </Td>
            <Td align="right" className="font-medium">
              {formatMoney(r.amount, r.currency)}
            </Td>
            <Td className="text-muted">
              {r.receipt_path && <Paperclip className="size-3.5" aria-label={t("expenses.has_receipt", "Receipt attached")} />}
            </Td>
          </Tr>
        ))}
      </tbody>
    </Table>
  );
}
