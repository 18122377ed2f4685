// Sending a document or a statement by e-mail: the back end proposes the message, the user edits
// recipients, subject and text, and sends it with the PDF attached. Without an SMTP account the
// dialog points to the e-mail settings instead.
import { Paperclip } from "lucide-react";
import { useEffect, useState } from "react";
import { composeDocumentEmail, composeStatementEmail, getSmtp, sendDocumentEmail, sendStatementEmail } from "../api/email";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation, type Invoke } from "../shell/mutation";
import { useCommandFetch, useCommandQuery, type CommandFetch } from "../shell/query";
import { navigate } from "../shell/router";
import { Button, Dialog, Field, Input, LoadingBlock, Textarea } from "../ui";
import type { ComposedEmail, EmailComposeSource } from "./types";

export type { EmailComposeSource } from "./types";

export interface ComposeForm {
  to: string;
  cc: string;
  subject: string;
  body: string;
  attachment: string;
}

const EMPTY_FORM: ComposeForm = { to: "", cc: "", subject: "", body: "", attachment: "" };

export function formFromComposition(c: ComposedEmail): ComposeForm {
  return { to: c.to ?? "", cc: c.cc ?? "", subject: c.subject ?? "", body: c.body ?? "", attachment: c.attachment ?? "" };
}

/** How the proposed message for a source is asked for. */
export function composeCall(businessId: number, source: EmailComposeSource): (fetch: CommandFetch) => Promise<ComposedEmail> {
  if (source.kind === "statement") return (fetch) => fetch(composeStatementEmail, { business_id: businessId, args: source.args });
  return (fetch) => fetch(composeDocumentEmail, { business_id: businessId, id: source.id, reminder: source.reminder === true });
}

/** Sends the form as typed: nothing trimmed, `cc` always as text. */
export function sendMessage(invoke: Invoke, businessId: number, source: EmailComposeSource, form: ComposeForm): Promise<unknown> {
  const email = { to: form.to, cc: form.cc, subject: form.subject, body: form.body };
  if (source.kind === "statement") return invoke(sendStatementEmail, { business_id: businessId, args: source.args, email });
  return invoke(sendDocumentEmail, { business_id: businessId, id: source.id, args: email });
}

export function EmailComposeDialog({
  open,
  onOpenChange,
  source,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  source: EmailComposeSource | null;
}) {
  const t = useT();
  const { businessId, onError } = useApp();
  const fetchCommand = useCommandFetch();
  const smtp = useCommandQuery(getSmtp, { business_id: businessId }, { enabled: open });
  const [form, setForm] = useState<ComposeForm>(EMPTY_FORM);
  const [composing, setComposing] = useState(false);

  // Keyed by content: a screen that builds its source afresh on each render asks only once.
  const sourceKey = source ? JSON.stringify(source) : "";
  useEffect(() => {
    if (!open || !sourceKey) return;
    let live = true;
    setForm(EMPTY_FORM);
    setComposing(true);
    const compose = composeCall(businessId, JSON.parse(sourceKey) as EmailComposeSource);
    // A failed proposal is shown and the dialog stays, so the user can still write the message.
    compose(fetchCommand)
      .then(
        (c) => live && setForm(formFromComposition(c)),
        (e) => live && onError(e),
      )
      .finally(() => live && setComposing(false));
    return () => {
      live = false;
    };
  }, [open, sourceKey, businessId, onError, fetchCommand]);

  const send = useCommandMutation((invoke, vars: { source: EmailComposeSource; form: ComposeForm }) => sendMessage(invoke, businessId, vars.source, vars.form), {
    success: (_, vars) => t("email.sent", "Email sent to {{to}}", { to: vars.form.to }),
    onSuccess: () => onOpenChange(false),
  });

  const config = smtp.data?.config;
  const configured = Boolean(config && config.host !== "");
  const notConfigured = smtp.data !== undefined && !configured;
  const canSend = smtp.data !== undefined && configured && form.to.trim() !== "";
  const attachment = source?.kind === "statement" ? t("email.statement_pdf", "Statement.pdf") : form.attachment;
  const set = (change: Partial<ComposeForm>) => setForm((f) => ({ ...f, ...change }));

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="lg"
      title={t("email.title", "Send email")}
      description={configured ? t("email.from", "From {{from}}", { from: config?.from_email ?? "" }) : undefined}
      footer={
        <>
          <Button onClick={() => onOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          <Button variant="primary" loading={send.isPending} disabled={!canSend} onClick={() => source && send.mutate({ source, form })}>
            {t("email.send", "Send")}
          </Button>
        </>
      }
    >
      {notConfigured ? (
        <div
          className="rounded-lg border border-amber-200 bg-amber-50 p-4 text-[13px] text-amber-900 dark:border-amber-900/50 dark:bg-amber-950/40 dark:text-amber-200"
          data-testid="email-not-configured"
        >
          <p>
            {t(
              "email.not_configured",
              "Connect your email account first. Emails are sent from your own address through your mail provider — nothing passes through Tallyvane.",
            )}
          </p>
          <Button
            size="sm"
            variant="primary"
            className="mt-3"
            onClick={() => {
              onOpenChange(false);
              navigate("/settings?tab=email");
            }}
          >
            {t("email.setup", "Set up email")}
          </Button>
        </div>
      ) : composing ? (
        <LoadingBlock />
      ) : (
        <div className="flex flex-col gap-3">
          <Field label={t("email.to", "To")} hint={t("customers.cc_hint", "Separate with commas")}>
            <Input id="email-to" type="text" spellCheck={false} value={form.to} onChange={(e) => set({ to: e.target.value })} />
          </Field>
          <Field label={t("email.cc", "Cc")}>
            <Input id="email-cc" type="text" spellCheck={false} value={form.cc} onChange={(e) => set({ cc: e.target.value })} />
          </Field>
          <Field label={t("email.subject", "Subject")}>
            <Input id="email-subject" value={form.subject} onChange={(e) => set({ subject: e.target.value })} />
          </Field>
          <Field label={t("email.message", "Message")}>
            <Textarea id="email-body" rows={9} value={form.body} onChange={(e) => set({ body: e.target.value })} />
          </Field>
          {attachment !== "" && (
            <span className="inline-flex w-fit items-center gap-1.5 rounded-md border border-app bg-surface-2 px-2 py-1 text-[12px]" data-testid="email-attachment">
              <Paperclip className="size-3.5 text-muted" aria-hidden />
              {attachment}
            </span>
          )}
        </div>
      )}
    </Dialog>
  );
}
