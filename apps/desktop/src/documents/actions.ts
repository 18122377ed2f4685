// Which actions the document page offers for a document, by kind and display status.
import type { DocumentModel } from "./types";

export type HeaderAction = "edit" | "pdf" | "print" | "email" | "record_payment" | "convert" | "apply_credit";
export type MenuAction =
  | "mark_sent"
  | "send_reminder"
  | "mark_accepted"
  | "mark_declined"
  | "create_credit_note"
  | "to_draft"
  | "duplicate"
  | "void"
  | "delete";

type Doc = Pick<DocumentModel, "kind" | "display_status" | "balance" | "paid_total" | "converted_to_id">;

export function headerActions(doc: Doc): HeaderAction[] {
  const s = doc.display_status;
  const out: HeaderAction[] = [];
  if (s !== "void") out.push("edit");
  out.push("pdf", "print");
  if (s !== "void") out.push("email");
  if (doc.kind === "invoice" && doc.balance > 0 && s !== "void") out.push("record_payment");
  if (doc.kind === "quote" && doc.converted_to_id == null && s !== "void") out.push("convert");
  if (doc.kind === "credit_note" && doc.balance > 0 && s !== "draft" && s !== "void") out.push("apply_credit");
  return out;
}

/** The menu in its order; "void" and "delete" are the danger items after the separator. */
export function menuActions(doc: Doc): MenuAction[] {
  const s = doc.display_status;
  const live = s !== "draft" && s !== "void";
  const out: MenuAction[] = [];
  if (s === "draft") out.push("mark_sent");
  if (doc.kind === "invoice" && s === "overdue") out.push("send_reminder");
  if (doc.kind === "quote" && (s === "sent" || s === "expired" || s === "declined")) out.push("mark_accepted");
  if (doc.kind === "quote" && (s === "sent" || s === "expired" || s === "accepted")) out.push("mark_declined");
  if (doc.kind === "invoice" && live) out.push("create_credit_note");
  if (live && (doc.kind !== "invoice" || doc.paid_total === 0)) out.push("to_draft");
  out.push("duplicate");
  if (live) out.push("void");
  if (s === "draft" || doc.kind !== "invoice") out.push("delete");
  return out;
}

/** The translation key of an activity action: "status:void" reads `activity.status_void`. */
export function activityKey(action: string): string {
  return `activity.${action.replace(":", "_")}`;
}
