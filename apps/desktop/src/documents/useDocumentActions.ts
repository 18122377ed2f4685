// The document page's actions: each a command (or a few steps) run through one mutation, so one
// busy flag covers them all and each names its success text and what follows.
import * as documents from "../api/documents";
import { removeCreditApplication } from "../api/payments";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import type { Args, ChangeCommand } from "../shell/command";
import { PDF_FILTER, saveFileDialog } from "../shell/dialogs";
import { CANCELLED, useCommandMutation, type Invoke } from "../shell/mutation";
import { navigate } from "../shell/router";

/** One action of the page: its command (or steps), the success text and what follows. */
interface Action {
  call: (invoke: Invoke) => Promise<unknown>;
  success?: string;
  then?: (result: unknown) => void;
}

export interface DocumentActions {
  busy: boolean;
  setStatus: (status: string, success: string) => void;
  savePdf: () => void;
  print: () => void;
  duplicate: () => void;
  createCreditNote: () => void;
  convert: () => void;
  removeCredit: (applicationId: number) => void;
  /** Deletes the document and goes to `listRoute`. */
  remove: (listRoute: string) => void;
}

export function useDocumentActions(id: number): DocumentActions {
  const t = useT();
  const { businessId } = useApp();
  const action = useCommandMutation((invoke, a: Action) => a.call(invoke), {
    success: (_, a) => a.success,
    onSuccess: (result, a) => a.then?.(result),
  });
  const run = <A extends Args, R>(cmd: ChangeCommand<A, R>, args: A, success?: string, then?: (result: R) => void) =>
    action.mutate({ call: (invoke) => invoke(cmd, args), success, then: then as ((result: unknown) => void) | undefined });
  const one = { business_id: businessId, id };
  return {
    busy: action.isPending,
    setStatus: (status, success) => run(documents.setDocumentStatus, { ...one, status }, success),
    savePdf: () =>
      action.mutate({
        call: async (invoke) => {
          const name = await invoke(documents.suggestedPdfName, one);
          const path = await saveFileDialog(name, [PDF_FILTER]);
          if (!path) return CANCELLED;
          return invoke(documents.saveDocumentPdf, { ...one, path });
        },
        success: t("documents.pdf_saved", "PDF saved"),
      }),
    print: () => run(documents.openDocumentPdf, one),
    duplicate: () => run(documents.duplicateDocument, one, t("documents.duplicated", "Duplicated"), (newId) => navigate(`/documents/${newId}/edit`)),
    createCreditNote: () =>
      run(documents.createCreditNote, { business_id: businessId, invoice_id: id }, t("credit_notes.created", "Credit note created"), (newId) =>
        navigate(`/documents/${newId}/edit`),
      ),
    convert: () =>
      run(documents.convertQuote, one, t("quotes.converted", "Invoice created from quote"), (invoiceId) => navigate(`/documents/${invoiceId}`)),
    removeCredit: (applicationId) => run(removeCreditApplication, { id: applicationId }),
    remove: (listRoute) => run(documents.deleteDocument, one, t("documents.deleted", "Deleted"), () => navigate(listRoute, true)),
  };
}
