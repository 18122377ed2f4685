// The first-run screen, also used to add a further business.
import { ArrowRight, ShieldCheck, WifiOff } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { createBusiness, setAppSetting } from "../api/settings";
import { changeLanguage, LANGUAGES, useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { navigate, useRoute } from "../shell/router";
import { CountrySelect, CurrencySelect, LocaleSelect } from "../shell/selects";
import { SupportChatButton } from "../shell/support";
import type { CountryPreset } from "../shell/types";
import { Badge, Button, Card, Field, Input, Select, Textarea } from "../ui";

export interface OnboardingForm {
  name: string;
  email: string;
  phone: string;
  website: string;
  address_line1: string;
  address_line2: string;
  city: string;
  region: string;
  postal_code: string;
  country: string;
  tax_id_label: string;
  tax_id: string;
  currency: string;
  locale: string;
  payment_details: string;
}

/** The preset of the browser language's region ("en-GB" → "GB"), else "US". */
export function startPreset(presets: CountryPreset[], tag: string = navigator.language): CountryPreset | undefined {
  const region = (tag.split("-")[1] ?? "").toUpperCase();
  return presets.find((p) => p.code === region && region !== "") ?? presets.find((p) => p.code === "US");
}

export function emptyForm(preset: CountryPreset | undefined): OnboardingForm {
  return {
    name: "",
    email: "",
    phone: "",
    website: "",
    address_line1: "",
    address_line2: "",
    city: "",
    region: "",
    postal_code: "",
    country: preset?.code ?? "",
    tax_id_label: preset?.tax_id_label ?? "",
    tax_id: "",
    currency: preset?.currency ?? "",
    locale: preset?.locale ?? "",
    payment_details: "",
  };
}

export function OnboardingScreen() {
  const t = useT();
  const { i18n } = useTranslation();
  const { boot, ref } = useApp();
  const route = useRoute();
  const addMode = route.query.get("add") === "1" && boot.businesses.length > 0;
  const [step, setStep] = useState(addMode ? 1 : 0);
  const [form, setForm] = useState(() => emptyForm(startPreset(ref.presets)));
  const preset = ref.presets.find((p) => p.code === form.country);

  const set = (member: keyof OnboardingForm) => (value: string) => setForm((f) => ({ ...f, [member]: value }));

  const chooseCountry = (code: string) => {
    setForm((f) => {
      const p = ref.presets.find((x) => x.code === code);
      if (!p || code === "OTHER") return { ...f, country: code };
      return { ...f, country: code, currency: p.currency, locale: p.locale, tax_id_label: p.tax_id_label };
    });
  };

  const create = useCommandMutation(
    async (invoke) => {
      const id = await invoke(createBusiness, { input: { ...form }, apply_preset: true });
      await invoke(setAppSetting, { key: "active_business_id", value: id });
      if (!addMode) await invoke(setAppSetting, { key: "ui_language", value: i18n.language });
    },
    { refresh: "context", onSuccess: () => navigate("/", true) },
  );
  const finish = () => {
    if (form.name.trim() !== "") create.mutate();
  };

  const countryField = (hint: boolean) => (
    <Field label={t("onboarding.country", "Where is your business based?")} hint={hint ? t("onboarding.country_hint", "Sets your currency, formats and common tax rates.") : undefined}>
      <CountrySelect id="onboarding-country" value={form.country} onChange={chooseCountry} />
    </Field>
  );

  return (
    <div className="min-h-full bg-gradient-to-b from-brand-50 to-background px-4 py-10 dark:from-brand-900/20">
      <div className="mx-auto max-w-[640px]">
        <header className="mb-6 flex items-center gap-3">
          <img src="/logo.svg" alt="" className="size-10" />
          <div>
            <div className="text-[17px] font-semibold">Tallyvane</div>
            <div className="text-[13px] text-muted">
              {addMode ? t("onboarding.add_title", "Add another business") : t("onboarding.tagline", "Invoicing that lives on your computer")}
            </div>
          </div>
        </header>

        <Card>
          {step === 0 ? (
            <div className="flex flex-col gap-5">
              <div>
                <h1 className="text-[20px] font-semibold tracking-tight">{t("onboarding.welcome", "Welcome to Tallyvane")}</h1>
                <p className="mt-1 text-[13px] text-muted">
                  {t("onboarding.intro", "Let's set up your business. It takes about a minute, and you can change everything later in Settings.")}
                </p>
              </div>
              <div className="grid grid-cols-2 gap-3">
                <Feature icon={<WifiOff />} title={t("onboarding.p1", "Works offline")} line={t("onboarding.p1d", "Your data is stored only on this computer.")} />
                <Feature icon={<ShieldCheck />} title={t("onboarding.p2", "Private")} line={t("onboarding.p2d", "No accounts, no cloud, no tracking.")} />
              </div>
              <div className="grid grid-cols-2 gap-3">
                <Field label={t("onboarding.language", "App language")}>
                  <Select id="onboarding-language" value={i18n.language} onChange={(e) => void changeLanguage(e.target.value)}>
                    {LANGUAGES.map((l) => (
                      <option key={l.code} value={l.code}>
                        {l.name}
                      </option>
                    ))}
                  </Select>
                </Field>
                {countryField(true)}
              </div>
              {preset && preset.taxes.length > 0 && (
                <div className="rounded-lg bg-surface-2 p-3">
                  <p className="mb-2 text-[12px] text-muted">{t("onboarding.taxes_added", "These tax rates will be added (you can edit them):")}</p>
                  <div className="flex flex-wrap gap-1.5" data-testid="preset-taxes">
                    {preset.taxes.map((tax, i) => (
                      <Badge key={i} color="blue">
                        {tax.name}
                      </Badge>
                    ))}
                  </div>
                </div>
              )}
              <div className="flex justify-end">
                <Button variant="primary" size="lg" onClick={() => setStep(1)}>
                  {t("common.continue", "Continue")}
                  <ArrowRight className="size-4" />
                </Button>
              </div>
            </div>
          ) : (
            <form
              className="flex flex-col gap-5"
              onSubmit={(e) => {
                e.preventDefault();
                finish();
              }}
            >
              <div>
                <h1 className="text-[20px] font-semibold tracking-tight">{t("onboarding.details", "Your business details")}</h1>
                <p className="mt-1 text-[13px] text-muted">{t("onboarding.details_help", "These appear on your invoices.")}</p>
              </div>
              {addMode && countryField(false)}
              <div className="grid grid-cols-2 gap-3">
                <Field className="col-span-2" label={t("business.name", "Business name")} required>
                  <Input id="business-name" autoFocus placeholder="Acme Studio" value={form.name} onChange={(e) => set("name")(e.target.value)} />
                </Field>
                <Field label={t("common.email", "Email")}>
                  <Input type="email" value={form.email} onChange={(e) => set("email")(e.target.value)} />
                </Field>
                <Field label={t("common.phone", "Phone")}>
                  <Input value={form.phone} onChange={(e) => set("phone")(e.target.value)} />
                </Field>
                <Field className="col-span-2" label={t("address.line1", "Address")}>
                  <Input value={form.address_line1} onChange={(e) => set("address_line1")(e.target.value)} />
                </Field>
                <Field label={t("address.city", "City")}>
                  <Input value={form.city} onChange={(e) => set("city")(e.target.value)} />
                </Field>
                <div className="grid grid-cols-2 gap-3">
                  <Field label={t("address.region", "State / Region")}>
                    <Input value={form.region} onChange={(e) => set("region")(e.target.value)} />
                  </Field>
                  <Field label={t("address.postal", "Postal code")}>
                    <Input value={form.postal_code} onChange={(e) => set("postal_code")(e.target.value)} />
                  </Field>
                </div>
                <Field
                  className="col-span-2"
                  label={form.tax_id_label || t("business.tax_id", "Tax ID")}
                  hint={t("business.tax_id_hint", "Optional — VAT, GST, ABN, EIN…")}
                >
                  <Input value={form.tax_id} onChange={(e) => set("tax_id")(e.target.value)} />
                </Field>
                {/* A column each: currency and locale names are long ("português (Portugal)"). */}
                <Field label={t("common.currency", "Currency")}>
                  <CurrencySelect value={form.currency} onChange={set("currency")} />
                </Field>
                <Field label={t("business.locale", "Number & date format")}>
                  <LocaleSelect value={form.locale} onChange={set("locale")} />
                </Field>
                <Field
                  className="col-span-2"
                  label={t("business.payment_details", "Payment details")}
                  hint={t("business.payment_details_hint", "Bank details or payment instructions printed on invoices.")}
                >
                  <Textarea rows={2} value={form.payment_details} onChange={(e) => set("payment_details")(e.target.value)} />
                </Field>
              </div>
              <div className="flex items-center justify-between">
                {addMode ? (
                  <Button variant="ghost" onClick={() => navigate("/")}>
                    {t("common.cancel", "Cancel")}
                  </Button>
                ) : (
                  <Button variant="ghost" onClick={() => setStep(0)}>
                    {t("common.back", "Back")}
                  </Button>
                )}
                <Button type="submit" variant="primary" size="lg" loading={create.isPending} disabled={form.name.trim() === ""}>
                  {t("onboarding.finish", "Start invoicing")}
                  <ArrowRight className="size-4" />
                </Button>
              </div>
            </form>
          )}
        </Card>
      </div>
      <SupportChatButton />
    </div>
  );
}

function Feature({ icon, title, line }: { icon: React.ReactNode; title: string; line: string }) {
  return (
    <div className="flex gap-3 rounded-lg border border-app p-3">
      <div className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-brand-50 text-brand-600 dark:bg-brand-900/30 dark:text-brand-200 [&_svg]:size-4">{icon}</div>
      <div>
        <div className="text-[13px] font-semibold">{title}</div>
        <div className="text-[12px] text-muted">{line}</div>
      </div>
    </div>
  );
}
