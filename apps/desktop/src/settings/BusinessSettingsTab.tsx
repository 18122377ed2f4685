// The profile of the active business: logo, details, tax numbers, formats, payment details.
import { Archive, Plus, Trash2, Upload } from "lucide-react";
import { useEffect, useState } from "react";
import { readFileDataUrl } from "../api/files";
import { archiveBusiness, setAppSetting, setBusinessLogo, updateBusiness } from "../api/settings";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { openFileDialog } from "../shell/dialogs";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { useCommandFetch } from "../shell/query";
import { CountrySelect, CurrencySelect, LocaleSelect } from "../shell/selects";
import type { Business, ExtraId } from "../shell/types";
import { useDraft } from "../shell/useDraft";
import { Button, Card, ConfirmDialog, Field, Input, LoadingBlock, SaveBar, Select, Textarea } from "../ui";
import { dayCount } from "./numbers";

type Form = Record<string, unknown> & { extra_ids: ExtraId[] };

const IMAGE_FILTER = { name: "Image", extensions: ["png", "jpg", "jpeg", "svg", "webp", "gif"] };

/** The row as an editable form: nulls become empty texts, extra_ids a list (empty unless an array). */
export function formFromRow(row: Business): Form {
  const form: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(row)) form[k] = v === null ? "" : v;
  form.extra_ids = Array.isArray(row.extra_ids) ? row.extra_ids : [];
  return form as Form;
}

/** What "Save changes" sends: every member, the two day counts as numbers. */
export function inputFromForm(form: Form): Record<string, unknown> {
  return {
    ...form,
    payment_terms_days: dayCount(form.payment_terms_days),
    quote_validity_days: dayCount(form.quote_validity_days),
  };
}

export function BusinessSettingsTab() {
  const t = useT();
  const { boot, business, businessId, ref } = useApp();
  const fetchCommand = useCommandFetch();
  const [form, setForm] = useState<Form | null>(null);
  const [logo, setLogo] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  // What Save would send is what counts as a change.
  const draft = useDraft(form, setForm, (f) => JSON.stringify(inputFromForm(f)));
  const { fill, saved } = draft;

  // Every new row (a save, a logo change, a reload) fills the form anew while nothing typed is
  // unsaved (the draft's rule); the logo's preview follows the row in any case.
  useEffect(() => {
    if (!business) return;
    fill(formFromRow(business));
    const path = business.logo_path;
    if (!path) {
      setLogo(null);
      return;
    }
    fetchCommand(readFileDataUrl, { rel_path: path }).then(
      (url) => setLogo(url),
      () => {},
    );
  }, [business, fetchCommand, fill]);

  const uploadLogo = useCommandMutation(
    async (invoke) => {
      const path = await openFileDialog([IMAGE_FILTER]);
      if (!path) return CANCELLED;
      return invoke(setBusinessLogo, { business_id: businessId, source_path: path });
    },
    { refresh: "context" },
  );
  const removeLogo = useCommandMutation(setBusinessLogo, { refresh: "context" });
  // The logo is stored by its own buttons, at once: a save sends the one stored now, also when the
  // form was filled before it changed.
  const save = useCommandMutation(
    (invoke, form: Form) => invoke(updateBusiness, { business_id: businessId, input: { ...inputFromForm(form), logo_path: business?.logo_path ?? "" } }),
    { refresh: "context", success: t("settings.saved", "Settings saved"), onStored: (_, form) => saved(form) },
  );
  const archive = useCommandMutation(
    async (invoke) => {
      await invoke(archiveBusiness, { business_id: businessId });
      const next = boot.businesses.find((b) => b.id !== businessId);
      if (next) await invoke(setAppSetting, { key: "active_business_id", value: next.id });
    },
    {
      refresh: "context",
      onSuccess: () => {
        setConfirming(false);
        // What was typed belonged to the archived business: nothing is left to ask about.
        draft.leave("/", false);
      },
    },
  );

  if (!form || !business) return <LoadingBlock />;

  const text = (member: string) => (typeof form[member] === "string" ? (form[member] as string) : String(form[member] ?? ""));
  const set = (member: string) => (value: unknown) => setForm((f) => (f ? { ...f, [member]: value } : f));
  const input = (member: string, props: React.InputHTMLAttributes<HTMLInputElement> = {}) => (
    <Input id={`business-${member}`} value={text(member)} onChange={(e) => set(member)(e.target.value)} {...props} />
  );

  const setExtra = (index: number, member: keyof ExtraId, value: string) =>
    setForm((f) => (f ? { ...f, extra_ids: f.extra_ids.map((x, i) => (i === index ? { ...x, [member]: value } : x)) } : f));

  const chooseLocale = (code: string) => {
    const locale = ref.locales.find((l) => l.code === code);
    setForm((f) => (f ? { ...f, locale: code, ...(locale?.date_format ? { date_format: locale.date_format } : {}) } : f));
  };

  return (
    <div className="flex flex-col gap-4">
      <Card title={t("settings.logo", "Logo")}>
        <div className="flex items-center gap-4">
          <div className="flex h-20 w-40 shrink-0 items-center justify-center rounded-lg border border-dashed border-app">
            {logo ? (
              <img src={logo} alt="" className="max-h-16 max-w-36 object-contain" data-testid="logo-preview" />
            ) : (
              <span className="text-[12px] text-muted">{t("settings.no_logo", "No logo")}</span>
            )}
          </div>
          <div className="flex flex-col gap-2">
            <div className="flex gap-2">
              <Button onClick={() => uploadLogo.mutate()}>
                <Upload className="size-4" />
                {logo ? t("settings.change_logo", "Change") : t("settings.upload_logo", "Upload logo")}
              </Button>
              {logo && (
                <Button variant="danger-ghost" onClick={() => removeLogo.mutate({ business_id: businessId, source_path: null })}>
                  {t("common.remove", "Remove")}
                </Button>
              )}
            </div>
            <p className="text-[12px] text-muted">{t("settings.logo_hint", "PNG or SVG with a transparent background works best.")}</p>
          </div>
        </div>
      </Card>

      <Card title={t("settings.business_details", "Business details")}>
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("business.name", "Business name")} required>
            {input("name")}
          </Field>
          <Field label={t("business.legal_name", "Legal name")} hint={t("business.legal_name_hint", "If different from your trading name")}>
            {input("legal_name")}
          </Field>
          <Field label={t("common.email", "Email")}>{input("email")}</Field>
          <Field label={t("common.phone", "Phone")}>{input("phone")}</Field>
          <Field label={t("common.website", "Website")}>{input("website")}</Field>
          <div />
          <Field label={t("address.line1", "Address")}>{input("address_line1")}</Field>
          <Field label={t("address.line2", "Address line 2")}>{input("address_line2")}</Field>
          <Field label={t("address.city", "City")}>{input("city")}</Field>
          <div className="grid grid-cols-2 gap-3">
            <Field label={t("address.region", "State / Region")}>{input("region")}</Field>
            <Field label={t("address.postal", "Postal code")}>{input("postal_code")}</Field>
          </div>
          <Field label={t("address.country", "Country")}>
            <CountrySelect value={text("country")} onChange={set("country")} />
          </Field>
        </div>
      </Card>

      <Card title={t("settings.tax_ids", "Tax & registration numbers")}>
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("settings.tax_id_label", "Label")}>{input("tax_id_label", { placeholder: "VAT No." })}</Field>
          <Field label={t("settings.tax_id_value", "Number")}>{input("tax_id")}</Field>
          {form.extra_ids.map((row, i) => (
            <div key={i} className="col-span-2 flex items-center gap-3">
              <Input
                className="flex-1"
                placeholder={t("settings.tax_id_label", "Label")}
                value={typeof row?.label === "string" ? row.label : ""}
                onChange={(e) => setExtra(i, "label", e.target.value)}
              />
              <Input
                className="flex-1"
                placeholder={t("settings.tax_id_value", "Number")}
                value={typeof row?.value === "string" ? row.value : ""}
                onChange={(e) => setExtra(i, "value", e.target.value)}
              />
              <Button
                size="icon"
                variant="ghost"
                aria-label={t("common.remove", "Remove")}
                onClick={() => setForm((f) => (f ? { ...f, extra_ids: f.extra_ids.filter((_, j) => j !== i) } : f))}
              >
                <Trash2 className="size-4" />
              </Button>
            </div>
          ))}
          <div className="col-span-2">
            <Button size="sm" onClick={() => setForm((f) => (f ? { ...f, extra_ids: [...f.extra_ids, { label: "", value: "" }] } : f))}>
              <Plus className="size-3.5" />
              {t("settings.add_id", "Add another number (company reg., GSTIN…)")}
            </Button>
          </div>
        </div>
      </Card>

      <Card title={t("settings.regional", "Currency & formats")} className="@container">
        {/* A locale's name is the longest choice of the three ("Englisch (Vereinigtes Königreich)"):
            its column is as wide as the select's longest name, so that any shows whole, and in a
            card too narrow for three columns the date format goes under the other two. */}
        <div className="grid grid-cols-[minmax(0,1fr)_max-content] gap-3 @min-[38rem]:grid-cols-[minmax(0,1fr)_max-content_minmax(0,1fr)]">
          <Field label={t("settings.default_currency", "Default currency")}>
            <CurrencySelect value={text("currency")} onChange={set("currency")} />
          </Field>
          <Field label={t("business.locale", "Number & date format")}>
            <LocaleSelect id="business-locale" value={text("locale")} onChange={chooseLocale} />
          </Field>
          <Field label={t("settings.date_format", "Date format on PDFs")}>
            <Select id="business-date_format" value={text("date_format")} onChange={(e) => set("date_format")(e.target.value)}>
              {ref.date_formats.map((f) => (
                <option key={f} value={f}>
                  {f}
                </option>
              ))}
            </Select>
          </Field>
        </div>
      </Card>

      <Card title={t("business.payment_details", "Payment details")}>
        <Textarea
          rows={3}
          value={text("payment_details")}
          placeholder={t("settings.payment_details_ph", "Bank name, account number, IBAN/SWIFT, PayPal, Pix key…")}
          onChange={(e) => set("payment_details")(e.target.value)}
        />
        <p className="mt-1 text-[11px] text-muted">
          {t("business.payment_details_hint", "Bank details or payment instructions printed on invoices.")}
        </p>
      </Card>

      <SaveBar onSave={() => save.mutate(form)} busy={save.isPending} />

      {boot.businesses.length > 1 && (
        <Card title={t("settings.danger", "Danger zone")} className="border-danger/50">
          <div className="flex items-center justify-between gap-4">
            <p className="text-[13px] text-muted">
              {t("settings.archive_business_desc", "Hide this business. Its data stays in your database and backups.")}
            </p>
            <Button variant="danger" onClick={() => setConfirming(true)}>
              <Archive className="size-4" />
              {t("settings.archive_business", "Archive business")}
            </Button>
          </div>
        </Card>
      )}
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        danger
        title={t("settings.archive_business", "Archive business")}
        description={t("settings.archive_business_desc", "Hide this business. Its data stays in your database and backups.")}
        confirmLabel={t("common.archive", "Archive")}
        cancelLabel={t("common.cancel", "Cancel")}
        onConfirm={() => archive.mutate()}
      />
    </div>
  );
}
