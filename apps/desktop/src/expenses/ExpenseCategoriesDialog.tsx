// The business's expense categories: added by name, deleted without a question (their expenses stay).
import { Trash2 } from "lucide-react";
import { useState } from "react";
import { deleteExpenseCategory, saveExpenseCategory } from "../api/expenses";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { Button, Dialog, Input } from "../ui";
import type { ExpenseCategory } from "./expensesModel";

export function ExpenseCategoriesDialog({
  open,
  onOpenChange,
  categories,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  categories: ExpenseCategory[];
}) {
  const t = useT();
  const { businessId } = useApp();
  const [name, setName] = useState("");
  const add = useCommandMutation(saveExpenseCategory, { onSuccess: () => setName("") });
  const remove = useCommandMutation(deleteExpenseCategory);
  const submit = () => {
    if (name.trim() !== "" && !add.isPending) add.mutate({ business_id: businessId, id: null, name });
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange} size="sm" title={t("expenses.categories", "Expense categories")}>
      <ul className="flex flex-col" data-testid="category-list">
        {categories.map((c) => (
          <li key={c.id} className="flex items-center justify-between gap-2 border-b border-app py-1.5 text-[13px] last:border-b-0">
            <span className="min-w-0 truncate">{c.name}</span>
            <Button
              variant="ghost"
              size="icon"
              aria-label={`${t("common.delete", "Delete")} ${c.name}`}
              disabled={remove.isPending}
              onClick={() => remove.mutate({ business_id: businessId, id: c.id })}
            >
              <Trash2 className="size-4 text-muted" aria-hidden />
            </Button>
          </li>
        ))}
      </ul>
      <div className="mt-3 flex gap-2">
        <Input
          id="new-category"
          value={name}
          placeholder={t("expenses.new_category", "New category")}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              submit();
            }
          }}
        />
        <Button variant="primary" disabled={name.trim() === ""} loading={add.isPending} onClick={submit}>
          {t("common.add", "Add")}
        </Button>
      </div>
    </Dialog>
  );
}
