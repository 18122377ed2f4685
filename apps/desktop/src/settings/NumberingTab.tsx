// Number patterns with live previews, defaults for new documents, and the e-mail templates.
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { getSettings, previewNumber, setSetting, updateBusiness } from "../api/settings";
import { EmailTemplatesCard, templatesFromSetting, type EmailTemplates } from "../email/EmailTemplatesCard";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { MAX_DAYS, wholeNumberRefused } from "../shell/format";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { keepPreviousData, useCommandQuery } from "../shell/query";
import { useDraft } from "../shell/useDraft";
import { Card, Field, Input, LoadingBlock, SaveBar, Textarea } from "../ui";
import { dayCount } from "./numbers";
import { useSettingStored } from "./storedSetting";

const daysRefused = (typed: string | number) => wholeNumberRefused(typed, 0, MAX_DAYS);

const KINDS = ["invoice", "quote", "credit_note"] as const;
type Kind = (typeof KINDS)[number];
const DEFAULT_PATTERNS: Record<Kind, string> = { invoice: "INV-{####}", quote: "QUO-{####}", credit_note: "CN-{####}" };

type Patterns = Record<Kind, string>;

interface Defaults {
  payment_terms_days: string | number;
  quote_validity_days: string | number;
  default_notes: string;
  default_terms: string;
  default_footer: string;
}

export function NumberingTab() {
  const t = useT();
  const { businessId, business } = useApp();
  const settings = useCommandQuery(getSettings, { business_id: businessId });
  // Null until the stored settings arrive; filled again by every later answer while nothing typed
  // here is unsaved (the draft's rule), so a refetch shows what is stored without overwriting what
  // the user is typing.
  const [patterns, setPatterns] = useState<Patterns | null>(null);
  const [templates, setTemplates] = useState<EmailTemplates>({});
  const [defaults, setDefaults] = useState<Defaults | null>(null);
  // Two drafts, as the two halves come from two places: the patterns and templates from the
  // settings, the defaults from the business row. Leaving asks while either holds a change.
  const { fill: fillPatterns, saved: patternsSaved } = useDraft(
    patterns && { patterns, templates },
    (d) => {
      setPatterns(d.patterns);
      setTemplates(d.templates);
    },
    (d) => JSON.stringify([d.patterns, d.templates]),
  );
  const { fill: fillDefaults, saved: defaultsSaved } = useDraft(defaults, setDefaults, (d) => JSON.stringify(Object.values(d).map(String)));
  const settingStored = useSettingStored();

  useEffect(() => {
    const s = settings.data;
    if (!s) return;
    const pattern = (k: Kind) => {
      const v = s[`numbering.${k}`];
      return typeof v === "string" ? v : DEFAULT_PATTERNS[k];
    };
    fillPatterns({
      patterns: { invoice: pattern("invoice"), quote: pattern("quote"), credit_note: pattern("credit_note") },
      templates: templatesFromSetting(s.email_templates),
    });
  }, [settings.data, fillPatterns]);

  useEffect(() => {
    if (!business) return;
    fillDefaults({
      payment_terms_days: business.payment_terms_days ?? "",
      quote_validity_days: business.quote_validity_days ?? "",
      default_notes: business.default_notes ?? "",
      default_terms: business.default_terms ?? "",
      default_footer: business.default_footer ?? "",
    });
  }, [business, fillDefaults]);

  // Each step waits for the one before; the first refused one ends the save, the earlier ones stay
  // stored. It saves what the form held when "Save changes" was pressed. Each stored setting goes
  // into the cached settings at once, and once every step is stored both halves are marked saved
  // before the business row is read again, so that the stored row fills the defaults (as the back
  // end keeps them).
  const save = useCommandMutation<{ patterns: Patterns; templates: EmailTemplates; defaults: Defaults }>(
    async (invoke, { patterns, templates, defaults }) => {
      if (!business) return CANCELLED; // the save bar shows only once it is here
      if (daysRefused(defaults.payment_terms_days) || daysRefused(defaults.quote_validity_days)) {
        toast.error(t("input.fix_first", "Correct the fields marked in red first"));
        return CANCELLED;
      }
      const store = async (key: string, value: unknown) => {
        await invoke(setSetting, { business_id: businessId, key, value });
        settingStored(businessId, key, value);
      };
      for (const kind of KINDS) await store(`numbering.${kind}`, patterns[kind]);
      await invoke(updateBusiness, {
        business_id: businessId,
        input: {
          ...business,
          ...defaults,
          payment_terms_days: dayCount(defaults.payment_terms_days),
          quote_validity_days: dayCount(defaults.quote_validity_days),
        },
      });
      await store("email_templates", templates);
    },
    {
      refresh: "context",
      success: t("settings.saved", "Settings saved"),
      onStored: (_, { patterns, templates, defaults }) => {
        defaultsSaved(defaults);
        patternsSaved({ patterns, templates });
      },
    },
  );

  if (!defaults || !business || !patterns) return <LoadingBlock />;

  const daysMessage = t("input.whole_range", "Enter a whole number from {{min}} to {{max}}", { min: 0, max: MAX_DAYS });
  const setDefault = (member: keyof Defaults) => (value: string) => setDefaults((d) => (d ? { ...d, [member]: value } : d));

  const kindLabel: Record<Kind, string> = {
    invoice: t("kind.invoice", "Invoice"),
    quote: t("kind.quote", "Quote"),
    credit_note: t("kind.credit_note", "Credit note"),
  };

  return (
    <div className="flex flex-col gap-4">
      <Card title={t("numbering.title", "Document numbers")}>
        <p className="mb-3 text-[12px] text-muted">
          {t("numbering.hint", "Tokens: {YYYY} year, {YY} short year, {MM} month, {####} counter with zero padding (number of # = digits).")}
        </p>
        {/* Three patterns to a row where each has room for a pattern such as RE-{YYYY}-{####}. */}
        <div className="grid grid-cols-[repeat(auto-fit,minmax(12rem,1fr))] gap-3">
          {KINDS.map((kind) => (
            <Field
              key={kind}
              label={kindLabel[kind]}
              hint={
                <span data-testid={`preview-${kind}`}>
                  {t("numbering.next_looks", "Looks like")}: <NumberPreview pattern={patterns?.[kind]} />
                </span>
              }
            >
              <Input
                id={`pattern-${kind}`}
                className="font-mono"
                spellCheck={false}
                value={patterns[kind]}
                onChange={(e) => setPatterns((p) => (p ? { ...p, [kind]: e.target.value } : p))}
              />
            </Field>
          ))}
        </div>
      </Card>

      <Card title={t("numbering.defaults", "Defaults for new documents")}>
        <div className="grid grid-cols-2 gap-3">
          <Field label={t("numbering.terms", "Payment terms (days)")} error={daysRefused(defaults.payment_terms_days) ? daysMessage : undefined}>
            <Input
              inputMode="numeric"
              aria-invalid={daysRefused(defaults.payment_terms_days) || undefined}
              value={defaults.payment_terms_days}
              onChange={(e) => setDefault("payment_terms_days")(e.target.value)}
            />
          </Field>
          <Field label={t("numbering.validity", "Quotes valid for (days)")} error={daysRefused(defaults.quote_validity_days) ? daysMessage : undefined}>
            <Input
              inputMode="numeric"
              aria-invalid={daysRefused(defaults.quote_validity_days) || undefined}
              value={defaults.quote_validity_days}
              onChange={(e) => setDefault("quote_validity_days")(e.target.value)}
            />
          </Field>
          <Field label={t("documents.notes", "Notes to customer")}>
            <Textarea rows={3} value={defaults.default_notes} onChange={(e) => setDefault("default_notes")(e.target.value)} />
          </Field>
          <Field label={t("documents.terms_conditions", "Terms & conditions")}>
            <Textarea rows={3} value={defaults.default_terms} onChange={(e) => setDefault("default_terms")(e.target.value)} />
          </Field>
          <Field
            className="col-span-2"
            label={t("documents.footer", "Footer")}
            hint={t("numbering.footer_hint", "e.g. company registration number, registered office")}
          >
            <Input value={defaults.default_footer} onChange={(e) => setDefault("default_footer")(e.target.value)} />
          </Field>
        </div>
      </Card>

      <EmailTemplatesCard templates={templates} onChange={setTemplates} />

      <SaveBar onSave={() => save.mutate({ patterns, templates, defaults })} busy={save.isPending} />
    </div>
  );
}

/** What a pattern gives, as the back end formats it. Keyed by the pattern, so while the user types
 *  an older pattern's answer arriving late never replaces the newer one's; the last text stays while
 *  the next is asked, and a pattern the back end refuses leaves it too. */
function NumberPreview({ pattern }: { pattern: string | undefined }) {
  const preview = useCommandQuery(previewNumber, pattern === undefined ? null : { pattern }, { placeholderData: keepPreviousData });
  const last = useRef("");
  if (preview.data !== undefined) last.current = preview.data;
  return <>{last.current}</>;
}
