// The card "Email templates" of the numbering tab: a custom subject and text per kind of message.
// An emptied field is stored as the empty text, which puts the built-in text back.
import { useT } from "../i18n";
import type { Json } from "../shell/types";
import { Card, Input, Textarea } from "../ui";

export type EmailTemplate = { subject?: string; body?: string; [member: string]: unknown };
export type EmailTemplates = Record<string, EmailTemplate>;

export const TEMPLATE_KINDS = ["invoice", "quote", "credit_note", "statement", "reminder"] as const;
export type TemplateKind = (typeof TEMPLATE_KINDS)[number];

/** The stored setting when it is an object; anything else counts as no custom texts. */
export function templatesFromSetting(value: Json | undefined): EmailTemplates {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as EmailTemplates) : {};
}

/** One text of one kind changed; the kind's other member, and kinds never touched, stay as they were. */
export function withTemplateText(all: EmailTemplates, kind: string, member: "subject" | "body", text: string): EmailTemplates {
  const current = all[kind];
  const entry = current && typeof current === "object" && !Array.isArray(current) ? current : {};
  return { ...all, [kind]: { ...entry, [member]: text } };
}

function storedText(all: EmailTemplates, kind: string, member: "subject" | "body"): string {
  const value = all[kind]?.[member];
  return typeof value === "string" ? value : "";
}

export function EmailTemplatesCard({ templates, onChange }: { templates: EmailTemplates; onChange: (next: EmailTemplates) => void }) {
  const t = useT();
  const labels: Record<TemplateKind, string> = {
    invoice: t("kind.invoice", "Invoice"),
    quote: t("kind.quote", "Quote"),
    credit_note: t("kind.credit_note", "Credit note"),
    statement: t("kind.statement", "Statement"),
    reminder: t("email.reminder", "Payment reminder"),
  };
  return (
    <Card title={t("numbering.email_templates", "Email templates")} data-testid="email-templates">
      <p className="mb-3 text-[12px] text-muted">
        {t(
          "numbering.email_hint",
          "Placeholders: {customer_name} {business_name} {document_number} {total} {amount_due} {due_date} {valid_until} {period}. Leave empty to use the default text.",
        )}
      </p>
      <div className="flex flex-col gap-4">
        {TEMPLATE_KINDS.map((kind) => (
          <div key={kind} className="grid grid-cols-[140px_minmax(0,1fr)] gap-3" data-testid={`template-${kind}`}>
            <div className="pt-2 text-[13px] font-medium">{labels[kind]}</div>
            <div className="flex flex-col gap-2">
              <Input
                aria-label={`${labels[kind]} — ${t("email.subject", "Subject")}`}
                placeholder={t("email.subject", "Subject")}
                value={storedText(templates, kind, "subject")}
                onChange={(e) => onChange(withTemplateText(templates, kind, "subject", e.target.value))}
              />
              <Textarea
                aria-label={`${labels[kind]} — ${t("email.message", "Message")}`}
                rows={3}
                placeholder={t("email.message", "Message")}
                value={storedText(templates, kind, "body")}
                onChange={(e) => onChange(withTemplateText(templates, kind, "body", e.target.value))}
              />
            </div>
          </div>
        ))}
      </div>
    </Card>
  );
}
