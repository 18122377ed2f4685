// The dialog that creates or edits a customer; the lists, the customer page and the editor's
// customer picker open it.
import { useEffect, useMemo, useState } from "react";
import { toast } from "sonner";
import { saveCustomer } from "../api/customers";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { MAX_DAYS, wholeNumberRefused } from "../shell/format";
import { askBeforeLeaving } from "../shell/leave";
import { useCommandMutation } from "../shell/mutation";
import { CountrySelect, CurrencySelect } from "../shell/selects";
import { Button, Checkbox, Dialog, Field, Input, Tabs, Textarea } from "../ui";
import { inputFromForm, shipsToBilling, startForm, type CustomerFormState, type TextMember } from "./customerForm";
import { DocumentLanguageSelect } from "./docWidgets";

export interface CustomerFormDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  customer?: Record<string, unknown> | null;
  onSaved?: (id: number) => void;
}

type Tab = "details" | "address" | "billing";

/** The form is built the first time the dialog opens, not with every drawing of the page that
 *  holds it: its start values, and the copy that tells whether anything changed, cost the
 *  customer page some milliseconds each time. */
export function CustomerFormDialog(props: CustomerFormDialogProps) {
  const [opened, setOpened] = useState(props.open);
  if (props.open && !opened) setOpened(true);
  return opened ? <CustomerForm {...props} /> : null;
}

function CustomerForm({ open, onOpenChange, customer, onSaved }: CustomerFormDialogProps) {
  const t = useT();
  const { business, businessId } = useApp();
  const [form, setForm] = useState<CustomerFormState>(() => startForm(business, customer));
  const [shipSame, setShipSame] = useState(() => shipsToBilling(customer));
  const [tab, setTab] = useState<Tab>("details");
  const editing = customer?.id != null;

  useEffect(() => {
    if (!open) return;
    setForm(startForm(business, customer));
    setShipSame(shipsToBilling(customer));
    setTab("details");
  }, [open, customer, business]);

  // Closing (Cancel, Escape, the cross, a click beside the dialog) asks first when something was changed.
  const start = useMemo(() => JSON.stringify([startForm(business, customer), shipsToBilling(customer)]), [business, customer]);
  const dirty = JSON.stringify([form, shipSame]) !== start;
  const requestOpenChange = (next: boolean) => {
    if (next || !dirty) onOpenChange(next);
    else askBeforeLeaving(() => onOpenChange(false));
  };
  const termsRefused = wholeNumberRefused(form.payment_terms_days, 0, MAX_DAYS);

  const set = (member: TextMember) => (value: string) => setForm((f) => ({ ...f, [member]: value }));
  const text = (member: TextMember) => ({
    value: form[member],
    onChange: (e: { target: { value: string } }) => set(member)(e.target.value),
  });

  const save = useCommandMutation(saveCustomer, {
    success: editing ? t("customers.saved", "Customer saved") : t("customers.created", "Customer added"),
    onSuccess: (id) => {
      onOpenChange(false);
      onSaved?.(id);
    },
  });

  function submit() {
    if (form.name.trim() === "") {
      toast.error(t("customers.name_required", "Customer name is required"));
      return;
    }
    if (termsRefused) {
      setTab("billing");
      toast.error(t("input.fix_first", "Correct the fields marked in red first"));
      return;
    }
    save.mutate({ business_id: businessId, id: editing ? (customer!.id as number) : null, input: inputFromForm(form, shipSame) });
  }

  const addressBlock = (prefix: "billing" | "shipping") => (
    <div className="grid grid-cols-2 gap-3">
      <Field label={t("address.line1", "Address")} className="col-span-2">
        <Input id={`${prefix}-line1`} {...text(`${prefix}_line1`)} />
      </Field>
      <Field label={t("address.line2", "Address line 2")} className="col-span-2">
        <Input {...text(`${prefix}_line2`)} />
      </Field>
      <Field label={t("address.city", "City")}>
        <Input id={`${prefix}-city`} {...text(`${prefix}_city`)} />
      </Field>
      <Field label={t("address.region", "State / Region")}>
        <Input {...text(`${prefix}_region`)} />
      </Field>
      <Field label={t("address.postal", "Postal code")}>
        <Input {...text(`${prefix}_postal_code`)} />
      </Field>
      <Field label={t("address.country", "Country")}>
        <CountrySelect allowEmpty value={form[`${prefix}_country`]} onChange={set(`${prefix}_country`)} />
      </Field>
    </div>
  );

  const terms = business?.payment_terms_days ?? 30;

  return (
    <Dialog
      open={open}
      onOpenChange={requestOpenChange}
      size="lg"
      title={editing ? t("customers.edit", "Edit customer") : t("customers.new", "New customer")}
      footer={
        <>
          <Button onClick={() => requestOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          <Button variant="primary" loading={save.isPending} onClick={submit}>
            {t("common.save", "Save")}
          </Button>
        </>
      }
    >
      <Tabs
        value={tab}
        onValueChange={(v) => setTab(v as Tab)}
        tabs={[
          { value: "details", label: t("customers.tab_details", "Details") },
          { value: "address", label: t("customers.tab_address", "Address") },
          { value: "billing", label: t("customers.tab_billing", "Billing preferences") },
        ]}
      />
      {tab === "details" && (
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("customers.name", "Name")} required>
            <Input id="customer-name" autoFocus {...text("name")} />
          </Field>
          <Field label={t("customers.company", "Company")}>
            <Input id="customer-company" {...text("company")} />
          </Field>
          <Field label={t("common.email", "Email")}>
            <Input id="customer-email" type="email" {...text("email")} />
          </Field>
          <Field label={t("customers.cc", "CC emails")} hint={t("customers.cc_hint", "Separate with commas")}>
            <Input {...text("cc_emails")} />
          </Field>
          <Field label={t("common.phone", "Phone")}>
            <Input id="customer-phone" {...text("phone")} />
          </Field>
          <Field label={t("common.website", "Website")}>
            <Input {...text("website")} />
          </Field>
          <Field label={t("customers.tax_id", "Customer tax ID")} hint={t("customers.tax_id_hint", "VAT / GST / company number shown on invoices")}>
            <Input {...text("tax_id")} />
          </Field>
          <Field label={t("common.notes", "Notes")} hint={t("customers.notes_hint", "Private — never shown to the customer")} className="col-span-2">
            <Textarea rows={2} {...text("notes")} />
          </Field>
        </div>
      )}
      {tab === "address" && (
        <div className="space-y-4">
          <h4 className="text-[12px] font-semibold tracking-wide text-muted uppercase">{t("customers.billing_address", "Billing address")}</h4>
          {addressBlock("billing")}
          <Checkbox checked={shipSame} onChange={setShipSame} label={t("customers.ship_same", "Shipping address is the same as billing")} />
          {!shipSame && addressBlock("shipping")}
        </div>
      )}
      {tab === "billing" && (
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("common.currency", "Currency")} hint={t("customers.currency_hint", "Invoices for this customer use this currency")}>
            <CurrencySelect value={form.currency || business?.currency || "USD"} onChange={set("currency")} />
          </Field>
          <Field label={t("customers.language", "Document language")} hint={t("customers.language_hint", "Language of PDFs and emails sent to this customer")}>
            <DocumentLanguageSelect value={form.language || "en"} onChange={set("language")} />
          </Field>
          <Field
            label={t("customers.terms", "Payment terms (days)")}
            hint={t("customers.terms_hint", "Leave empty to use your default ({{n}} days)", { n: terms })}
            error={termsRefused ? t("input.whole_range", "Enter a whole number from {{min}} to {{max}}", { min: 0, max: MAX_DAYS }) : undefined}
          >
            <Input
              id="customer-terms"
              inputMode="numeric"
              autoComplete="off"
              aria-invalid={termsRefused || undefined}
              value={form.payment_terms_days ?? ""}
              onChange={(e) => setForm((f) => ({ ...f, payment_terms_days: e.target.value === "" ? null : e.target.value }))}
            />
          </Field>
          <Checkbox
            className="col-span-2"
            checked={form.tax_exempt}
            onChange={(v) => setForm((f) => ({ ...f, tax_exempt: v }))}
            label={t("customers.tax_exempt", "Tax exempt — don't charge tax to this customer")}
          />
        </div>
      )}
    </Dialog>
  );
}
