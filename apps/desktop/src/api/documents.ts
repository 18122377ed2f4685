// Documents (invoices, quotes, credit notes): reading, the editor's save, the page's actions and
// the PDF.
import type { DocumentDefaults } from "../documents/editorModel";
import type { CalcResult, DocKind, DocumentModel, DocumentRow } from "../documents/types";
import { changeCommand, readCommand, type Args, type InBusiness } from "../shell/command";

type OneDocument = InBusiness & { id: number };

export const listDocuments = readCommand<InBusiness & { filter: Args }, DocumentRow[]>("list_documents");
export const getDocument = readCommand<OneDocument, DocumentModel>("get_document");
/** The pages as images. The members past `id` only key the cache: a changed document is drawn again. */
export const previewDocument = readCommand<OneDocument & { v?: string; p?: number; c?: number; s?: string }, string[]>("preview_document");
export const documentDefaults = readCommand<InBusiness & { kind: DocKind | string; customer_id: number | null; issue_date?: string }, DocumentDefaults>(
  "document_defaults",
);
export const calcDocument = readCommand<InBusiness & { input: unknown }, CalcResult>("calc_document");
export const suggestedPdfName = readCommand<OneDocument, string>("suggested_pdf_name");

/** Answers the document's id. */
export const saveDocument = changeCommand<InBusiness & { id: number | null; input: Args }, number>("save_document");
export const setDocumentStatus = changeCommand<OneDocument & { status: string }>("set_document_status");
/** These three answer the new document's id. */
export const createCreditNote = changeCommand<InBusiness & { invoice_id: number }, number>("create_credit_note");
export const duplicateDocument = changeCommand<OneDocument, number>("duplicate_document");
export const convertQuote = changeCommand<OneDocument, number>("convert_quote");
export const deleteDocument = changeCommand<OneDocument>("delete_document");
export const openDocumentPdf = changeCommand<OneDocument>("open_document_pdf");
export const saveDocumentPdf = changeCommand<OneDocument & { path: string }>("save_document_pdf");
