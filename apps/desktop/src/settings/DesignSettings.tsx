// The "Invoice design" tab: themes, colours, fonts, layout, switches and labels of the business's
// PDFs, with a live preview of a sample rendered from the design being edited.
import { Check } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { getSettings, setSetting } from "../api/settings";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { useDraft } from "../shell/useDraft";
import { Card, Field, Input, LoadingBlock, mergeClasses, SaveBar, Select, Switch, WrappingSelect } from "../ui";
import { applyTheme, DESIGN_SWITCHES, formWorkingDesign, LABEL_KEYS, labelsOf, setLabel, type Design, type ThemePreset } from "./designModel";
import { useSettingStored } from "./storedSetting";
import { useThemePreview } from "./useThemePreview";

const PREVIEW_KINDS = [
  ["invoice", "kind.invoice", "Invoice"],
  ["quote", "kind.quote", "Quote"],
  ["credit_note", "kind.credit_note", "Credit note"],
  ["statement", "kind.statement", "Statement"],
] as const;

const HEX = /^#[0-9a-fA-F]{6}$/;

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function ColourField({ id, label, value, onChange }: { id: string; label: string; value: unknown; onChange: (v: string) => void }) {
  const shown = text(value);
  return (
    <Field label={label} htmlFor={id}>
      <div className="flex items-center gap-2">
        {/* The picker only understands "#rrggbb"; the text field holds whatever was typed. */}
        <input
          type="color"
          aria-label={label}
          value={HEX.test(shown) ? shown.toLowerCase() : "#000000"}
          onChange={(e) => onChange(e.target.value)}
          className="h-8 w-10 shrink-0 cursor-pointer rounded-md border border-app bg-transparent p-0.5"
        />
        <Input id={id} value={shown} onChange={(e) => onChange(e.target.value)} className="font-mono" spellCheck={false} />
      </div>
    </Field>
  );
}

function Slider({ label, value, min, max, step, onChange }: { label: string; value: unknown; min: number; max: number; step: number; onChange: (n: number) => void }) {
  return (
    <Field label={label}>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={typeof value === "number" ? value : min}
        onChange={(e) => onChange(Number(e.target.value))}
        className="mt-2 w-full accent-brand-600"
      />
    </Field>
  );
}

function ThemeCard({ preset, selected, onPick }: { preset: ThemePreset; selected: boolean; onPick: () => void }) {
  const t = useT();
  return (
    <button
      type="button"
      onClick={onPick}
      aria-pressed={selected}
      data-theme={preset.id}
      className={mergeClasses(
        "relative rounded-lg border p-3 text-left transition-colors",
        selected ? "border-brand-600 ring-2 ring-brand-500/30" : "border-app hover:border-brand-500",
      )}
    >
      {selected && <Check className="absolute top-2 right-2 size-4 text-brand-600" aria-hidden />}
      <div className="mb-2 flex gap-1">
        <span className="size-3.5 rounded-full ring-1 ring-black/10 dark:ring-white/25" style={{ background: text(preset.primary) }} />
        <span className="size-3.5 rounded-full ring-1 ring-black/10 dark:ring-white/25" style={{ background: text(preset.accent) }} />
      </div>
      <div className="text-[13px] font-semibold">{preset.name}</div>
      <div className="mt-0.5 line-clamp-2 text-[11px] text-muted">{t(`theme.${preset.id}`, preset.description)}</div>
    </button>
  );
}

export function DesignSettings() {
  const t = useT();
  const { businessId, ref } = useApp();
  const settings = useCommandQuery(getSettings, { business_id: businessId });
  const [design, setDesign] = useState<Design | null>(null);
  const [kind, setKind] = useState("invoice");
  const { image, previewing } = useThemePreview(design, kind);
  const { fill, saved } = useDraft(design, setDesign, JSON.stringify);
  const settingStored = useSettingStored();
  // Nothing is read back after a save: what was sent is the saved design, here and in the cached
  // settings that the tab is formed from when it is opened again.
  const save = useCommandMutation(setSetting, {
    refresh: "none",
    success: t("settings.saved", "Settings saved"),
    onStored: (_, sent) => {
      saved(sent.value as Design);
      settingStored(sent.business_id, sent.key, sent.value);
    },
  });

  // Formed once per visit: a later answer of the same query leaves the edits alone.
  useEffect(() => {
    if (settings.data && design === null) fill(formWorkingDesign(ref.theme_defaults, settings.data.theme));
  }, [settings.data, design, ref.theme_defaults, fill]);

  if (design === null) return <LoadingBlock />;

  const set = (member: string, value: unknown) => setDesign({ ...design, [member]: value });
  const labels = labelsOf(design);
  const fontSelect = (member: string, label: string) => (
    <Field label={label}>
      <Select value={text(design[member])} onChange={(e) => set(member, e.target.value)}>
        {ref.fonts.map((f) => (
          <option key={f} value={f}>
            {f}
          </option>
        ))}
      </Select>
    </Field>
  );
  const choice = (member: string, label: string, options: [string, ReactNode][]) => (
    <Field label={label}>
      <Select value={text(design[member])} onChange={(e) => set(member, e.target.value)}>
        {options.map(([value, name]) => (
          <option key={value} value={value}>
            {name}
          </option>
        ))}
      </Select>
    </Field>
  );

  return (
    // The preview stays beside the form at every window width, never under 280 pixels and, up to
    // 400, at most 45 % of the tab, which leaves the form room for the tax column's longest option;
    // the form's grids go to one column when it is left too narrow for two.
    <div className="grid grid-cols-[minmax(0,1fr)_minmax(280px,min(400px,45%))] items-start gap-5 2xl:grid-cols-[minmax(0,1fr)_500px]">
      <div className="@container flex min-w-0 flex-col gap-4" data-testid="design-form">
        <Card title={t("design.theme", "Theme")}>
          <div className="grid grid-cols-1 gap-3 @xs:grid-cols-2 2xl:grid-cols-4">
            {(ref.themes as ThemePreset[]).map((p) => (
              <ThemeCard key={p.id} preset={p} selected={design.theme === p.id} onPick={() => setDesign(applyTheme(design, p))} />
            ))}
          </div>
        </Card>
        <Card title={t("design.style", "Colours & typography")}>
          <div className="grid grid-cols-1 gap-4 @xs:grid-cols-2 2xl:grid-cols-3">
            <ColourField id="design-primary" label={t("design.primary", "Primary colour")} value={design.primary} onChange={(v) => set("primary", v)} />
            <ColourField id="design-accent" label={t("design.accent", "Accent colour")} value={design.accent} onChange={(v) => set("accent", v)} />
            <ColourField id="design-text-color" label={t("design.text", "Text colour")} value={design.text_color} onChange={(v) => set("text_color", v)} />
            {fontSelect("font", t("design.font", "Body font"))}
            {fontSelect("heading_font", t("design.heading_font", "Heading font"))}
            <Slider label={t("design.size", "Text size ({{n}} pt)", { n: design.size })} value={design.size} min={8} max={12} step={0.5} onChange={(n) => set("size", n)} />
          </div>
        </Card>
        <Card title={t("design.layout", "Layout")}>
          <div className="grid grid-cols-1 gap-4 @xs:grid-cols-2 2xl:grid-cols-3">
            {choice("paper", t("design.paper", "Paper size"), [
              ["a4", "A4"],
              ["us-letter", "US Letter"],
            ])}
            {choice("margin", t("design.margins", "Margins"), [
              ["narrow", t("design.narrow", "Narrow")],
              ["normal", t("design.normal", "Normal")],
              ["wide", t("design.wide", "Wide")],
            ])}
            <Slider
              label={t("design.logo_size", "Logo height ({{n}} mm)", { n: design.logo_height })}
              value={design.logo_height}
              min={8}
              max={36}
              step={1}
              onChange={(n) => set("logo_height", n)}
            />
            {/* A row of its own: the first option is a long sentence in every language, which the
                narrow form of the smallest window shows over two or three lines. */}
            <Field label={t("design.tax_column", "Tax column")} className="col-span-full">
              <WrappingSelect
                value={text(design.tax_column)}
                onChange={(e) => set("tax_column", e.target.value)}
                options={[
                  ["auto", t("design.tax_auto", "When lines have different taxes")],
                  ["always", t("design.always", "Always")],
                  ["never", t("design.never", "Never")],
                ]}
              />
            </Field>
          </div>
          <div className="mt-4 grid gap-3 2xl:grid-cols-2">
            {DESIGN_SWITCHES.map(([member, key, english]) => (
              <Switch key={member} checked={Boolean(design[member])} onCheckedChange={(on) => set(member, on)} label={t(key, english)} />
            ))}
          </div>
        </Card>
        <Card title={t("design.labels", "Custom labels")}>
          <p className="mb-3 text-[12px] text-muted">
            {t("design.labels_hint", "Rename headings on your PDFs, e.g. “Tax Invoice” instead of “Invoice”. Leave empty for the default (translated automatically).")}
          </p>
          <div className="grid grid-cols-1 gap-4 @xs:grid-cols-2 2xl:grid-cols-3">
            {LABEL_KEYS.map((key) => (
              <Field key={key} label={key.replaceAll("_", " ")}>
                <Input aria-label={key.replaceAll("_", " ")} value={labels[key] ?? ""} onChange={(e) => setDesign(setLabel(design, key, e.target.value))} />
              </Field>
            ))}
          </div>
        </Card>
        <SaveBar busy={save.isPending} onSave={() => save.mutate({ business_id: businessId, key: "theme", value: design })} />
      </div>
      <div className="sticky top-0 flex flex-col gap-3">
        <div className="flex items-center justify-between gap-3">
          <h3 className="text-[13px] font-semibold">{t("design.preview", "Preview")}</h3>
          <Select className="w-[160px] shrink-0" aria-label={t("design.preview", "Preview")} value={kind} onChange={(e) => setKind(e.target.value)}>
            {PREVIEW_KINDS.map(([value, key, english]) => (
              <option key={value} value={value}>
                {t(key, english)}
              </option>
            ))}
          </Select>
        </div>
        <div className={mergeClasses("transition-opacity", previewing && "opacity-70")} data-testid="design-preview" aria-busy={previewing}>
          {image === "" ? (
            <LoadingBlock />
          ) : (
            <img src={image} alt={t("design.preview", "Preview")} draggable={false} className="w-full rounded-lg border border-app bg-white shadow-md" />
          )}
        </div>
        <p className="text-center text-[11px] text-muted">
          {t("design.preview_note", "Sample data with your business details. PDFs render identically on every computer.")}
        </p>
      </div>
    </div>
  );
}
