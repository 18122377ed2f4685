// The page of one invoice, quote or credit note: its rendered pages beside the facts, links,
// payments, credits and activity, and every action a saved document allows.
import { convertQuote, createCreditNote, deleteDocument, duplicateDocument, getDocument, openDocumentPdf, previewDocument, saveDocumentPdf, setDocumentStatus, suggestedPdfName } from "../api/documents";
import { removeCreditApplication } from "../api/payments";
import {
  ArrowRightLeft,
  Ban,
  BellRing,
  Copy,
  Download,
  Ellipsis,
  FileCheck,
  Mail,
  Pencil,
  Printer,
  ReceiptText,
  Send,
  ThumbsDown,
  ThumbsUp,
  Trash2,
  Undo2,
  Wallet,
} from "lucide-react";
import { useState, type ReactNode } from "react";
import { EmailComposeDialog } from "../email/EmailComposeDialog";
import type { EmailComposeSource } from "../email/types";
import { useT } from "../i18n";
import { ApplyCreditDialog } from "../payments/ApplyCreditDialog";
import { RecordPaymentDialog, useMethodLabel } from "../payments/RecordPaymentDialog";
import { useApp } from "../shell/app";
import { PDF_FILTER, saveFileDialog } from "../shell/dialogs";
import { formatDisplayDate, formatMoney, formatTimestamp } from "../shell/format";
import type { Args, ChangeCommand } from "../shell/command";
import { CANCELLED, useCommandMutation, type Invoke } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { activeSegment } from "../shell/frame";
import { navigate, useRoute } from "../shell/router";
import { Button, Card, ConfirmDialog, LoadingBlock, Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger, mergeClasses, PageHeader, Spinner } from "../ui";
import { activityKey, headerActions, menuActions } from "./actions";
import { asKind, LIST_ROUTES } from "./listModel";
import { PageViewer } from "./PageViewer";
import type { DocLink, Payment } from "./types";
import { BackLink, kindLabel, MissingRecord, StatusBadge } from "./widgets";

function Fact({ label, children, className }: { label: ReactNode; children: ReactNode; className?: string }) {
  return (
    <div className={mergeClasses("flex items-center justify-between gap-3 py-1 text-[13px]", className)}>
      <span className="text-muted">{label}</span>
      <span className="tabular text-right">{children}</span>
    </div>
  );
}

function LinkCard({ icon, text, link }: { icon: ReactNode; text: string; link: DocLink }) {
  return (
    <Card>
      <a href={`#/documents/${link.id}`} className="flex items-center gap-2 text-[13px] text-brand-600 hover:underline">
        <span className="[&_svg]:size-4">{icon}</span>
        {text}
      </a>
    </Card>
  );
}

/** One action of the page: its command (or steps), the success text and what follows. */
interface Action {
  call: (invoke: Invoke) => Promise<unknown>;
  success?: string;
  then?: (result: unknown) => void;
}

export function DocumentView({ id }: { id: number }) {
  const t = useT();
  const methodLabel = useMethodLabel();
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
  const action = useCommandMutation((invoke, a: Action) => a.call(invoke), {
    success: (_, a) => a.success,
    onSuccess: (result, a) => a.then?.(result),
  });
  const busy = action.isPending;

  if (query.error && !doc) {
    // The list to go back to is the one the sidebar marks for this address.
    const list = `/${activeSegment(route)}`;
    const label = { "/quotes": t("nav.quotes", "Quotes"), "/credit-notes": t("nav.credit_notes", "Credit notes") }[list] ?? t("nav.invoices", "Invoices");
    return <MissingRecord error={query.error} backTo={list} backLabel={label} />;
  }
  if (!doc) return <LoadingBlock />;

  const kind = asKind(doc.kind);
  const label = kindLabel(t, kind);
  const money = (minor: number) => formatMoney(minor, doc.currency);
  const shown = new Set<string>([...headerActions(doc), ...menuActions(doc)]);

  const run = <A extends Args, R>(cmd: ChangeCommand<A, R>, args: A, success?: string, then?: (result: R) => void) =>
    action.mutate({ call: (invoke) => invoke(cmd, args), success, then: then as ((result: unknown) => void) | undefined });
  const setStatus = (status: string, success: string) => run(setDocumentStatus, { business_id: businessId, id, status }, success);

  const savePdf = () =>
    action.mutate({
      call: async (invoke) => {
        const name = await invoke(suggestedPdfName, { business_id: businessId, id });
        const path = await saveFileDialog(name, [PDF_FILTER]);
        if (!path) return CANCELLED;
        return invoke(saveDocumentPdf, { business_id: businessId, id, path });
      },
      success: t("documents.pdf_saved", "PDF saved"),
    });

  const listRoute = LIST_ROUTES[kind];
  const backLabel = { invoice: t("nav.invoices", "Invoices"), quote: t("nav.quotes", "Quotes"), credit_note: t("nav.credit_notes", "Credit notes") }[kind];
  const menu = menuActions(doc);
  const danger = menu.filter((a) => a === "void" || a === "delete");
  const plain = menu.filter((a) => a !== "void" && a !== "delete");

  const menuItems: Record<string, ReactNode> = {
    mark_sent: (
      <MenuItem key="mark_sent" icon={<Send />} onSelect={() => setStatus("sent", t("documents.marked_sent", "Marked as sent"))}>
        {kind === "credit_note" ? t("documents.finalise", "Finalise") : t("documents.mark_sent", "Mark as sent")}
      </MenuItem>
    ),
    send_reminder: (
      <MenuItem key="send_reminder" icon={<BellRing />} onSelect={() => setEmailSource({ kind: "document", id, reminder: true })}>
        {t("documents.send_reminder", "Send payment reminder")}
      </MenuItem>
    ),
    mark_accepted: (
      <MenuItem key="mark_accepted" icon={<ThumbsUp />} onSelect={() => setStatus("accepted", t("quotes.accepted", "Quote marked accepted"))}>
        {t("quotes.mark_accepted", "Mark accepted")}
      </MenuItem>
    ),
    mark_declined: (
      <MenuItem key="mark_declined" icon={<ThumbsDown />} onSelect={() => setStatus("declined", t("quotes.declined", "Quote marked declined"))}>
        {t("quotes.mark_declined", "Mark declined")}
      </MenuItem>
    ),
    create_credit_note: (
      <MenuItem
        key="create_credit_note"
        icon={<ReceiptText />}
        onSelect={() =>
          run(createCreditNote, { business_id: businessId, invoice_id: id }, t("credit_notes.created", "Credit note created"), (newId) =>
            navigate(`/documents/${newId}/edit`),
          )
        }
      >
        {t("credit_notes.create", "Create credit note")}
      </MenuItem>
    ),
    to_draft: (
      <MenuItem key="to_draft" icon={<Undo2 />} onSelect={() => setStatus("draft", t("documents.reverted", "Moved back to draft"))}>
        {t("documents.to_draft", "Revert to draft")}
      </MenuItem>
    ),
    duplicate: (
      <MenuItem
        key="duplicate"
        icon={<Copy />}
        onSelect={() => run(duplicateDocument, { business_id: businessId, id }, t("documents.duplicated", "Duplicated"), (newId) => navigate(`/documents/${newId}/edit`))}
      >
        {t("documents.duplicate", "Duplicate")}
      </MenuItem>
    ),
    void: (
      <MenuItem key="void" danger icon={<Ban />} onSelect={() => setConfirm("void")}>
        {t("documents.void", "Void")}
      </MenuItem>
    ),
    delete: (
      <MenuItem key="delete" danger icon={<Trash2 />} onSelect={() => setConfirm("delete")}>
        {t("common.delete", "Delete")}
      </MenuItem>
    ),
  };

  const header = (
    <>
      {shown.has("edit") && (
        <Button onClick={() => navigate(`/documents/${id}/edit`)}>
          <Pencil className="size-4" aria-hidden />
          {t("common.edit", "Edit")}
        </Button>
      )}
      <Button onClick={savePdf}>
        <Download className="size-4" aria-hidden />
        PDF
      </Button>
      <Button title={t("documents.print_hint", "Opens the PDF in your viewer for printing")} onClick={() => run(openDocumentPdf, { business_id: businessId, id })}>
        <Printer className="size-4" aria-hidden />
        {t("documents.print", "Print")}
      </Button>
      {shown.has("email") && (
        <Button onClick={() => setEmailSource({ kind: "document", id })}>
          <Mail className="size-4" aria-hidden />
          {t("email.button", "Email")}
        </Button>
      )}
      {shown.has("record_payment") && (
        <Button
          variant="primary"
          onClick={() => {
            setEditedPayment(null);
            setPaymentOpen(true);
          }}
        >
          <Wallet className="size-4" aria-hidden />
          {t("payments.record", "Record payment")}
        </Button>
      )}
      {shown.has("convert") && (
        <Button
          variant="primary"
          loading={busy}
          onClick={() =>
            run(convertQuote, { business_id: businessId, id }, t("quotes.converted", "Invoice created from quote"), (invoiceId) => navigate(`/documents/${invoiceId}`))
          }
        >
          <ArrowRightLeft className="size-4" aria-hidden />
          {t("quotes.convert", "Convert to invoice")}
        </Button>
      )}
      {shown.has("apply_credit") && (
        <Button variant="primary" onClick={() => setCreditOpen(true)}>
          <ReceiptText className="size-4" aria-hidden />
          {t("credit_notes.apply_short", "Apply credit")}
        </Button>
      )}
      <Menu>
        <MenuTrigger asChild>
          <Button size="icon" aria-label={t("common.more_actions", "More actions")} title={t("common.more_actions", "More actions")} data-testid="document-menu">
            <Ellipsis className="size-4" />
          </Button>
        </MenuTrigger>
        <MenuContent>
          {plain.map((a) => menuItems[a])}
          {danger.length > 0 && <MenuSeparator />}
          {danger.map((a) => menuItems[a])}
        </MenuContent>
      </Menu>
    </>
  );

  return (
    <>
      <PageHeader
        back={<BackLink fallback={listRoute} label={backLabel} />}
        className="items-end"
        title={
          <span className="flex items-center gap-2">
            {label} {doc.number} <StatusBadge status={doc.display_status} />
          </span>
        }
        subtitle={doc.customer ? <a href={`#/customers/${doc.customer_id}`} className="hover:underline">{doc.customer.name}</a> : undefined}
        actions={header}
      />
      <div className="grid gap-5 lg:grid-cols-[1fr_320px]">
        <div className="relative">
          <PageViewer pages={preview.data} loading={preview.isPending} />
          {preview.isFetching && !preview.isPending && <Spinner className="absolute top-2 right-2" />}
        </div>
        <div className="flex flex-col gap-4">
          <Card data-testid="facts">
            <Fact label={t("documents.issue_date", "Issue date")}>{formatDisplayDate(doc.issue_date)}</Fact>
            {kind === "invoice" && (
              <Fact label={t("documents.due_date", "Due date")} className={doc.display_status === "overdue" ? "[&>span:last-child]:text-danger" : undefined}>
                {formatDisplayDate(doc.due_date)}
              </Fact>
            )}
            {kind === "quote" && <Fact label={t("documents.valid_until", "Valid until")}>{formatDisplayDate(doc.valid_until)}</Fact>}
            {doc.reference && <Fact label={t("common.reference", "Reference")}>{doc.reference}</Fact>}
            <div className="my-2 border-t border-app" />
            <Fact label={t("totals.total", "Total")} className="font-semibold">
              {money(doc.total)}
            </Fact>
            {kind === "invoice" && doc.paid_total > 0 && <Fact label={t("payments.paid", "Paid")}>{money(doc.paid_total)}</Fact>}
            {kind === "invoice" && doc.credited_total > 0 && <Fact label={t("credit_notes.credited", "Credited")}>{money(doc.credited_total)}</Fact>}
            {kind === "invoice" && (
              <Fact label={t("payments.balance_due", "Balance due")} className={mergeClasses("font-semibold", doc.balance > 0 && "[&>span:last-child]:text-danger")}>
                <span data-testid="balance">{money(doc.balance)}</span>
              </Fact>
            )}
            {kind === "credit_note" && (
              <Fact label={t("credit_notes.remaining", "Remaining")} className="font-semibold">
                <span data-testid="balance">{money(doc.balance)}</span>
              </Fact>
            )}
          </Card>
          {doc.converted_from && <LinkCard icon={<FileCheck />} link={doc.converted_from} text={t("documents.from_quote", "Created from quote {{n}}", { n: doc.converted_from.number })} />}
          {doc.converted_to && <LinkCard icon={<FileCheck />} link={doc.converted_to} text={t("documents.converted_to", "Converted to invoice {{n}}", { n: doc.converted_to.number })} />}
          {doc.credit_for && <LinkCard icon={<ReceiptText />} link={doc.credit_for} text={t("credit_notes.for_invoice", "For invoice {{n}}", { n: doc.credit_for.number })} />}
          {kind === "invoice" && (
            <Card title={t("nav.payments", "Payments")} padded={false} data-testid="payments-card">
              {doc.payments.length === 0 ? (
                <p className="px-4 py-3 text-[13px] text-muted">{t("payments.none", "No payments yet.")}</p>
              ) : (
                doc.payments.map((p) => (
                  <button
                    key={p.id}
                    type="button"
                    onClick={() => {
                      setEditedPayment(p);
                      setPaymentOpen(true);
                    }}
                    className="flex w-full items-center justify-between gap-3 border-b border-app px-4 py-2.5 text-left last:border-b-0 hover:bg-surface-2"
                  >
                    <span>
                      <span className="block text-[13px]">{formatDisplayDate(p.date)}</span>
                      <span className="block text-[12px] text-muted">{[methodLabel(p.method), p.reference ?? ""].filter(Boolean).join(" · ")}</span>
                    </span>
                    <span className="tabular text-[13px] font-medium">{money(p.amount)}</span>
                  </button>
                ))
              )}
            </Card>
          )}
          {doc.credits.length > 0 && (
            <Card title={t("credit_notes.applications", "Credits applied")} padded={false}>
              {doc.credits.map((c) => {
                const other = kind === "invoice" ? { id: c.credit_note_id, number: c.credit_note_number } : { id: c.invoice_id, number: c.invoice_number };
                return (
                  <div key={c.id} className="flex items-center justify-between gap-3 border-b border-app px-4 py-2.5 last:border-b-0">
                    <span>
                      <a href={`#/documents/${other.id}`} className="block text-[13px] text-brand-600 hover:underline">
                        {other.number}
                      </a>
                      <span className="block text-[12px] text-muted">{formatDisplayDate(c.date)}</span>
                    </span>
                    <span className="flex items-center gap-2">
                      <span className="tabular text-[13px]">{money(c.amount)}</span>
                      <Button
                        size="icon"
                        variant="ghost"
                        className="size-7"
                        title={t("common.remove", "Remove")}
                        aria-label={t("common.remove", "Remove")}
                        onClick={() => run(removeCreditApplication, { id: c.id })}
                      >
                        <Trash2 className="size-3.5" />
                      </Button>
                    </span>
                  </div>
                );
              })}
            </Card>
          )}
          {doc.activity.length > 0 && (
            <Card title={t("documents.activity", "Activity")}>
              <ol className="flex flex-col gap-2.5" data-testid="activity">
                {doc.activity.slice(0, 12).map((a, i) => (
                  <li key={i} className="text-[13px]">
                    <span>{t(activityKey(a.action), a.action)}</span>
                    {a.action === "emailed" && a.detail && <span className="text-muted"> · {a.detail}</span>}
                    <span className="block text-[11px] text-muted">{formatTimestamp(a.at)}</span>
                  </li>
                ))}
              </ol>
            </Card>
          )}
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
          setStatus("void", t("documents.voided", "Voided"));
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
          run(deleteDocument, { business_id: businessId, id }, t("documents.deleted", "Deleted"), () => navigate(listRoute, true));
        }}
      />
    </>
  );
}
