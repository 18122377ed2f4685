// Payments and credit applications.
import type { PaymentRow } from "../payments/paymentsModel";
import { changeCommand, readCommand, type Args, type InBusiness } from "../shell/command";

export const listPayments = readCommand<InBusiness & { from: string; to: string }, PaymentRow[]>("list_payments");
export const addPayment = changeCommand<InBusiness & { document_id: number; input: Args }>("add_payment");
export const updatePayment = changeCommand<InBusiness & { id: number; input: Args }>("update_payment");
export const deletePayment = changeCommand<InBusiness & { id: number }>("delete_payment");
export const applyCredit = changeCommand<InBusiness & { credit_note_id: number; invoice_id: number; amount: number }>("apply_credit");
export const removeCreditApplication = changeCommand<{ id: number }>("remove_credit_application");
