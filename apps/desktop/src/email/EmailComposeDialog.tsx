// Sending a document by e-mail: the back end proposes the message, the user edits and sends it.
// Without a composition there is nothing to edit, so a failed one closes the dialog again.
import { Paperclip } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { useCommandFetch } from "../shell/query";
import { Button, Dialog, Field, Input, LoadingBlock, Textarea } from "../ui";

export interface EmailSource {
  kind: "document";
  id: number;
  reminder?: boolean;
}

interface Composition {
  to: string;
  cc: string;
  subject: string;
  body: string;
  attachment: string;
}

export function EmailComposeDialog({
  open,
  onOpenChange,
  source,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  source: EmailSource | null;
}) {
  const t = useT();
  const { businessId, onError } = useApp();
  const fetchCommand = useCommandFetch();
  const [message, setMessage] = useState<Composition | null>(null);
  const close = useRef(onOpenChange);
  close.current = onOpenChange;

  useEffect(() => {
    setMessage(null);
    if (!open || !source) return;
    let live = true;
    const args: Record<string, unknown> = { business_id: businessId, id: source.id };
    if (source.reminder) args.reminder = true;
    fetchCommand<Partial<Composition>>("compose_document_email", args).then(
      (c) =>
        live &&
        setMessage({ to: c.to ?? "", cc: c.cc ?? "", subject: c.subject ?? "", body: c.body ?? "", attachment: c.attachment ?? "" }),
      (e) => {
        if (!live) return;
        onError(e);
        close.current(false);
      },
    );
    return () => {
      live = false;
    };
  }, [open, source, businessId, onError, fetchCommand]);

  const send = useCommandMutation(
    (invoke, { id, message: { to, cc, subject, body } }: { id: number; message: Composition }) =>
      invoke("send_document_email", { business_id: businessId, id, args: { to, cc, subject, body } }),
    { success: (_, sent) => t("email.sent", "Email sent to {{to}}", { to: sent.message.to }), onSuccess: () => onOpenChange(false) },
  );

  const set = (p: Partial<Composition>) => setMessage((m) => (m ? { ...m, ...p } : m));
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="lg"
      title={t("email.title", "Send email")}
      footer={
        <>
          <Button onClick={() => onOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          <Button variant="primary" loading={send.isPending} disabled={!message} onClick={() => message && source && send.mutate({ id: source.id, message })}>
            {t("email.send", "Send")}
          </Button>
        </>
      }
    >
      {!message ? (
        <LoadingBlock />
      ) : (
        <div className="flex flex-col gap-3">
          <Field label={t("email.to", "To")}>
            <Input value={message.to} onChange={(e) => set({ to: e.target.value })} />
          </Field>
          <Field label={t("email.cc", "Cc")}>
            <Input value={message.cc} onChange={(e) => set({ cc: e.target.value })} />
          </Field>
          <Field label={t("email.subject", "Subject")}>
            <Input value={message.subject} onChange={(e) => set({ subject: e.target.value })} />
          </Field>
          <Field label={t("email.message", "Message")}>
            <Textarea rows={8} value={message.body} onChange={(e) => set({ body: e.target.value })} />
          </Field>
          {message.attachment && (
            <span className="inline-flex w-fit items-center gap-1.5 rounded-md bg-surface-2 px-2 py-1 text-[12px]">
              <Paperclip className="size-3.5" aria-hidden />
              {message.attachment}
            </span>
          )}
        </div>
      )}
    </Dialog>
  );
}
