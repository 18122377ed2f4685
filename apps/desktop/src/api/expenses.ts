// Expenses, their categories and receipts.
import type { ExpenseCategory, ExpenseRow } from "../expenses/expensesModel";
import { changeCommand, readCommand, type Args, type InBusiness } from "../shell/command";

export const listExpenses = readCommand<InBusiness & Args, ExpenseRow[]>("list_expenses");
export const listExpenseCategories = readCommand<InBusiness, ExpenseCategory[]>("list_expense_categories");
export const saveExpense = changeCommand<InBusiness & { id: number | null; input: Args; receipt_source: string | null }>("save_expense");
export const deleteExpense = changeCommand<InBusiness & { id: number }>("delete_expense");
export const saveExpenseCategory = changeCommand<InBusiness & { id: number | null; name: string }>("save_expense_category");
export const deleteExpenseCategory = changeCommand<InBusiness & { id: number }>("delete_expense_category");
export const openReceipt = changeCommand<{ rel_path: string }>("open_receipt");
