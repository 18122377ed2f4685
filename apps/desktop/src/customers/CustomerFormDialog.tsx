// Creating or editing a customer. The document editor's customer picker opens it for a new
// customer; it holds the details and billing preferences a document takes over. The address
// tab of the customer screens joins it with those screens.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { CurrencySelect, DocumentLanguageSelect } from "../documents/widgets";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { invokeCommand } from "../shell/bridge";
import { useInvalidateAll } from "../shell/query";
import { Button, Checkbox, Dialog, Field, Input, Tabs, Textarea } from "../ui";

export interface CustomerFormValues {
  name: string;
  company: string;
  email: string;
  phone: string;
  tax_id: string;
  notes: string;
  currency: string;
  language: string;
  payment_terms_days: string;
  tax_exempt: boolean;
}

type Customer = Partial<Record<keyof CustomerFormValues, unknown>> & { id: number };

const str = (v: unknown) => (typeof v === "string" ? v : "");

function initial(customer: Customer | null | undefined, currency: string): CustomerFormValues {
  return {
    name: str(customer?.name),
    company: str(customer?.company),
    email: str(customer?.email),
    phone: str(customer?.phone),
    tax_id: str(customer?.tax_id),
    notes: str(customer?.notes),
    currency: str(customer?.currency) || currency,
    language: str(customer?.language) || "en",
    payment_terms_days: typeof customer?.payment_terms_days === "number" ? String(customer.payment_terms_days) : "",
    tax_exempt: customer?.tax_exempt === 1,
  };
}

/** The `input` of `save_customer`: terms that are no whole number are sent as none. */
export function customerInput(v: CustomerFormValues) {
  const terms = v.payment_terms_days.trim();
  return { ...v, payment_terms_days: /^\d+$/.test(terms) ? Number(terms) : null };
}

export function CustomerFormDialog({
  open,
  onOpenChange,
  customer,
  onSaved,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  customer?: Customer | null;
  onSaved?: (id: number) => void;
}) {
  const t = useT();
  const { businessId, business, onError } = useApp();
  const invalidate = useInvalidateAll();
  const [form, setForm] = useState(() => initial(customer, business?.currency || "USD"));
  const [tab, setTab] = useState("details");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (open) {
      setForm(initial(customer, business?.currency || "USD"));
      setTab("details");
    }
  }, [open, customer, business?.currency]);

  const set = <K extends keyof CustomerFormValues>(key: K, value: CustomerFormValues[K]) => setForm((f) => ({ ...f, [key]: value }));

  const save = async () => {
    if (form.name.trim() === "") {
      toast.error(t("customers.name_required", "Customer name is required"));
      return;
    }
    setBusy(true);
    try {
      const id = await invokeCommand<number>("save_customer", { business_id: businessId, id: customer?.id ?? null, input: customerInput(form) });
      toast.success(customer ? t("customers.saved", "Customer saved") : t("customers.added", "Customer added"));
      onOpenChange(false);
      await invalidate();
      onSaved?.(id);
    } catch (e) {
      onError(e);
    } finally {
      setBusy(false);
    }
  };

  const terms = business?.payment_terms_days ?? 30;
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="lg"
      title={customer ? t("customers.edit", "Edit customer") : t("customers.new", "New customer")}
      footer={
        <>
          <Button onClick={() => onOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          <Button variant="primary" loading={busy} onClick={() => void save()}>
            {t("common.save", "Save")}
          </Button>
        </>
      }
    >
      <Tabs
        value={tab}
        onValueChange={setTab}
        tabs={[
          { value: "details", label: t("customers.details", "Details") },
          { value: "billing", label: t("customers.billing_prefs", "Billing preferences") },
        ]}
      />
      {tab === "details" ? (
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("customers.name", "Name")} required>
            <Input id="customer-name" autoFocus value={form.name} onChange={(e) => set("name", e.target.value)} />
          </Field>
          <Field label={t("customers.company", "Company")}>
            <Input id="customer-company" value={form.company} onChange={(e) => set("company", e.target.value)} />
          </Field>
          <Field label={t("common.email", "Email")}>
            <Input id="customer-email" type="email" value={form.email} onChange={(e) => set("email", e.target.value)} />
          </Field>
          <Field label={t("common.phone", "Phone")}>
            <Input value={form.phone} onChange={(e) => set("phone", e.target.value)} />
          </Field>
          <Field label={t("customers.tax_id", "Customer tax ID")} hint={t("customers.tax_id_hint", "VAT / GST / company number shown on invoices")}>
            <Input value={form.tax_id} onChange={(e) => set("tax_id", e.target.value)} />
          </Field>
          <Field className="col-span-2" label={t("common.notes", "Notes")} hint={t("customers.notes_hint", "Private — never shown to the customer")}>
            <Textarea rows={2} value={form.notes} onChange={(e) => set("notes", e.target.value)} />
          </Field>
        </div>
      ) : (
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("common.currency", "Currency")} hint={t("customers.currency_hint", "Invoices for this customer use this currency")}>
            <CurrencySelect value={form.currency} onChange={(v) => set("currency", v)} />
          </Field>
          <Field label={t("customers.language", "Document language")} hint={t("customers.language_hint", "Language of PDFs and emails sent to this customer")}>
            <DocumentLanguageSelect value={form.language} onChange={(v) => set("language", v)} />
          </Field>
          <Field label={t("customers.terms", "Payment terms (days)")} hint={t("customers.terms_hint", "Leave empty to use your default ({{n}} days)", { n: terms })}>
            <Input type="number" min={0} value={form.payment_terms_days} onChange={(e) => set("payment_terms_days", e.target.value)} />
          </Field>
          <Checkbox
            className="col-span-2"
            checked={form.tax_exempt}
            onChange={(v) => set("tax_exempt", v)}
            label={t("customers.tax_exempt", "Tax exempt — don't charge tax to this customer")}
          />
        </div>
      )}
    </Dialog>
  );
}
