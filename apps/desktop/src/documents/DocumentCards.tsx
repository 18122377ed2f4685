// The document page's cards: what a document says, shown and nothing else; the page passes the
// document in and hears back which payment or credit the user picked.
import { FileCheck, ReceiptText, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { useT } from "../i18n";
import { useMethodLabel } from "../payments/RecordPaymentDialog";
import { formatDisplayDate, formatMoney, formatTimestamp } from "../shell/format";
import { Button, Card, mergeClasses } from "../ui";
import { activityKey } from "./actions";
import { asKind } from "./listModel";
import type { DocLink, DocumentModel, Payment } from "./types";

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

function moneyOf(doc: DocumentModel): (minor: number) => string {
  return (minor) => formatMoney(minor, doc.currency);
}

/** Dates, reference and the figures that matter for the kind. */
export function FactsCard({ doc }: { doc: DocumentModel }) {
  const t = useT();
  const kind = asKind(doc.kind);
  const money = moneyOf(doc);
  return (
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
  );
}

/** The quote it came from, the invoice it became, the invoice it credits. */
export function LinkCards({ doc }: { doc: DocumentModel }) {
  const t = useT();
  return (
    <>
      {doc.converted_from && <LinkCard icon={<FileCheck />} link={doc.converted_from} text={t("documents.from_quote", "Created from quote {{n}}", { n: doc.converted_from.number })} />}
      {doc.converted_to && <LinkCard icon={<FileCheck />} link={doc.converted_to} text={t("documents.converted_to", "Converted to invoice {{n}}", { n: doc.converted_to.number })} />}
      {doc.credit_for && <LinkCard icon={<ReceiptText />} link={doc.credit_for} text={t("credit_notes.for_invoice", "For invoice {{n}}", { n: doc.credit_for.number })} />}
    </>
  );
}

/** An invoice's payments; each opens for editing. */
export function PaymentsCard({ doc, onOpen }: { doc: DocumentModel; onOpen: (payment: Payment) => void }) {
  const t = useT();
  const methodLabel = useMethodLabel();
  const money = moneyOf(doc);
  return (
    <Card title={t("nav.payments", "Payments")} padded={false} data-testid="payments-card">
      {doc.payments.length === 0 ? (
        <p className="px-4 py-3 text-[13px] text-muted">{t("payments.none", "No payments yet.")}</p>
      ) : (
        doc.payments.map((p) => (
          <button
            key={p.id}
            type="button"
            onClick={() => onOpen(p)}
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
  );
}

export function CreditsCard({ doc, onRemove }: { doc: DocumentModel; onRemove: (applicationId: number) => void }) {
  const t = useT();
  const kind = asKind(doc.kind);
  const money = moneyOf(doc);
  if (doc.credits.length === 0) return null;
  return (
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
                onClick={() => onRemove(c.id)}
              >
                <Trash2 className="size-3.5" />
              </Button>
            </span>
          </div>
        );
      })}
    </Card>
  );
}

/** The newest twelve entries of the document's activity. */
export function ActivityCard({ doc }: { doc: DocumentModel }) {
  const t = useT();
  if (doc.activity.length === 0) return null;
  return (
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
  );
}
