// Customers: the list, one customer's page, the form's save and the CSV import.
import type { ImportPreviewRow, ImportRow } from "../customers/importModel";
import type { CustomerDetail, CustomerRow } from "../customers/types";
import { changeCommand, readCommand, type InBusiness } from "../shell/command";

export const listCustomers = readCommand<InBusiness & { search?: string; archived?: boolean }, CustomerRow[]>("list_customers");
export const getCustomer = readCommand<InBusiness & { id: number }, CustomerDetail>("get_customer");
/** Answers the customer's id. */
export const saveCustomer = changeCommand<InBusiness & { id: number | null; input: Record<string, unknown> }, number>("save_customer");
export const archiveCustomer = changeCommand<InBusiness & { id: number; archived: boolean }>("archive_customer");
export const deleteCustomer = changeCommand<InBusiness & { id: number }>("delete_customer");
export const importCustomersPreview = readCommand<InBusiness & { rows: ImportRow[] }, ImportPreviewRow[]>("import_customers_preview");
export const importCustomersCommit = changeCommand<InBusiness & { rows: ImportRow[] }, { imported: number; skipped: number }>("import_customers_commit");
