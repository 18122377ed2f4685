// The page of one invoice, quote or credit note: its rendered pages beside the facts, links,
// payments, credits and activity (DocumentCards), and every action a saved document allows
// (DocumentActionBar over useDocumentActions).
import { useState } from "react";
import { getDocument, previewDocument } from "../api/documents";
import { EmailComposeDialog } from "../email/EmailComposeDialog";
import type { EmailComposeSource } from "../email/types";
import { useT } from "../i18n";
import { ApplyCreditDialog } from "../payments/ApplyCreditDialog";
import { RecordPaymentDialog } from "../payments/RecordPaymentDialog";
import { useApp } from "../shell/app";
import { activeSegment } from "../shell/frame";
import { useCommandQuery } from "../shell/query";
import { useRoute } from "../shell/router";
import { ConfirmDialog, LoadingBlock, PageHeader, Spinner } from "../ui";
import { DocumentActionBar } from "./DocumentActionBar";
import { ActivityCard, CreditsCard, FactsCard, LinkCards, PaymentsCard } from "./DocumentCards";
import { asKind, LIST_ROUTES } from "./listModel";
import { PageViewer } from "./PageViewer";
import type { Payment } from "./types";
import { useDocumentActions } from "./useDocumentActions";
import { BackLink, kindLabel, MissingRecord, StatusBadge } from "./widgets";

export function DocumentView({ id }: { id: number }) {
  const t = useT();
  const { businessId } = useApp();
  const route = useRoute();
  const query = useCommandQuery(getDocument, { business_id: businessId, id });
  const doc = query.data;
  const preview = useCommandQuery(
    previewDocument,
    { business_id: businessId, id, v: doc?.updated_at, p: doc?.paid_total, c: doc?.credited_total, s: doc?.display_status },
    { enabled: doc !== undefined },
  );

  const [paymentOpen, setPaymentOpen] = useState(false);
  const [editedPayment, setEditedPayment] = useState<Payment | null>(null);
  const [emailSource, setEmailSource] = useState<EmailComposeSource | null>(null);
  const [creditOpen, setCreditOpen] = useState(false);
  const [confirm, setConfirm] = useState<"void" | "delete" | null>(null);
  const actions = useDocumentActions(id);

  if (query.error && !doc) {
    // The list to go back to is the one the sidebar marks for this address.
    const list = `/${activeSegment(route)}`;
    const label = { "/quotes": t("nav.quotes", "Quotes"), "/credit-notes": t("nav.credit_notes", "Credit notes") }[list] ?? t("nav.invoices", "Invoices");
    return <MissingRecord error={query.error} backTo={list} backLabel={label} />;
  }
  if (!doc) return <LoadingBlock />;

  const kind = asKind(doc.kind);
  const label = kindLabel(t, kind);
  const listRoute = LIST_ROUTES[kind];
  const backLabel = { invoice: t("nav.invoices", "Invoices"), quote: t("nav.quotes", "Quotes"), credit_note: t("nav.credit_notes", "Credit notes") }[kind];

  return (
    <>
      <PageHeader
        back={<BackLink fallback={listRoute} label={backLabel} />}
        className="items-end"
        title={
          // A number typed as long as a sentence is cut, whole in its title; the status stays.
          <span className="flex min-w-0 items-center gap-2">
            <span className="truncate" title={`${label} ${doc.number}`}>
              {label} {doc.number}
            </span>
            <span className="shrink-0">
              <StatusBadge status={doc.display_status} />
            </span>
          </span>
        }
        subtitle={doc.customer ? <a href={`#/customers/${doc.customer_id}`} className="hover:underline">{doc.customer.name}</a> : undefined}
        actions={
          <DocumentActionBar
            doc={doc}
            actions={actions}
            onEmail={() => setEmailSource({ kind: "document", id })}
            onReminder={() => setEmailSource({ kind: "document", id, reminder: true })}
            onRecordPayment={() => {
              setEditedPayment(null);
              setPaymentOpen(true);
            }}
            onApplyCredit={() => setCreditOpen(true)}
            onConfirm={setConfirm}
          />
        }
      />
      <div className="grid gap-5 lg:grid-cols-[1fr_320px]">
        <div className="relative">
          <PageViewer pages={preview.data} loading={preview.isPending} />
          {preview.isFetching && !preview.isPending && <Spinner className="absolute top-2 right-2" />}
        </div>
        <div className="flex flex-col gap-4">
          <FactsCard doc={doc} />
          <LinkCards doc={doc} />
          {kind === "invoice" && (
            <PaymentsCard
              doc={doc}
              onOpen={(p) => {
                setEditedPayment(p);
                setPaymentOpen(true);
              }}
            />
          )}
          <CreditsCard doc={doc} onRemove={actions.removeCredit} />
          <ActivityCard doc={doc} />
        </div>
      </div>

      {kind === "invoice" && <RecordPaymentDialog open={paymentOpen} onOpenChange={setPaymentOpen} doc={doc} payment={editedPayment} />}
      {kind === "credit_note" && <ApplyCreditDialog open={creditOpen} onOpenChange={setCreditOpen} creditNote={doc} />}
      <EmailComposeDialog open={emailSource !== null} onOpenChange={(o) => !o && setEmailSource(null)} source={emailSource} />
      <ConfirmDialog
        open={confirm === "void"}
        onOpenChange={(o) => !o && setConfirm(null)}
        danger
        title={t("documents.void_title", "Void {{n}}?", { n: doc.number })}
        description={t(
          "documents.void_desc",
          "The document is kept for your records with a VOID stamp, and its number stays used. It no longer counts towards balances.",
        )}
        confirmLabel={t("documents.void", "Void")}
        cancelLabel={t("common.cancel", "Cancel")}
        onConfirm={() => {
          setConfirm(null);
          actions.setStatus("void", t("documents.voided", "Voided"));
        }}
      />
      <ConfirmDialog
        open={confirm === "delete"}
        onOpenChange={(o) => !o && setConfirm(null)}
        danger
        title={t("documents.delete_title", "Delete {{n}}?", { n: doc.number })}
        description={t("documents.delete_desc", "This permanently removes the document. This can't be undone.")}
        confirmLabel={t("common.delete", "Delete")}
        cancelLabel={t("common.cancel", "Cancel")}
        onConfirm={() => {
          setConfirm(null);
          actions.remove(listRoute);
        }}
      />
    </>
  );
}
