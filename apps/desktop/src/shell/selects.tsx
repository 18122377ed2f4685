// Country and currency selects over the reference data, shared by the onboarding and the settings.
import { useMemo } from "react";
import { currentLanguage, useT } from "../i18n";
import { Select } from "../ui";
import { useApp } from "./app";

/** A country's, currency's or locale's name in the interface language, from the platform's own
 *  data; the reference data's English name where the platform has none. */
export function displayName(type: "region" | "currency" | "language", code: string, fallback: string): string {
  try {
    return namesOf(currentLanguage(), type).of(code) ?? fallback;
  } catch {
    return fallback;
  }
}

// One set of names per language and type: the selects name every option on every drawing.
const names = new Map<string, Intl.DisplayNames>();
function namesOf(language: string, type: "region" | "currency" | "language"): Intl.DisplayNames {
  const key = `${language}\u0000${type}`;
  let found = names.get(key);
  if (!found) {
    found = new Intl.DisplayNames([language], { type, fallback: "none" });
    names.set(key, found);
  }
  return found;
}

export interface CountrySelectProps {
  value: string;
  onChange: (code: string) => void;
  allowEmpty?: boolean;
  id?: string;
  className?: string;
}

export function CountrySelect({ value, onChange, allowEmpty = false, id, className }: CountrySelectProps) {
  const t = useT();
  const { ref } = useApp();
  const language = currentLanguage();
  const countries = useMemo(
    () =>
      ref.presets
        .filter((p) => p.code !== "OTHER")
        .map((p) => ({ code: p.code, name: displayName("region", p.code, p.name) }))
        .sort((a, b) => a.name.localeCompare(b.name, language)),
    [ref.presets, language],
  );
  const unknown = value !== "" && value !== "OTHER" && !countries.some((c) => c.code === value);
  return (
    <Select id={id} className={className} value={value} onChange={(e) => onChange(e.target.value)}>
      {allowEmpty && <option value="">{t("common.none", "—")}</option>}
      {unknown && <option value={value}>{value}</option>}
      {countries.map((c) => (
        <option key={c.code} value={c.code}>
          {c.name}
        </option>
      ))}
      <option value="OTHER">{t("common.other_country", "Other")}</option>
    </Select>
  );
}

export interface CurrencySelectProps {
  value: string;
  onChange: (code: string) => void;
  id?: string;
  className?: string;
}

export function CurrencySelect({ value, onChange, id, className }: CurrencySelectProps) {
  const { ref } = useApp();
  return (
    <Select id={id} className={className} value={value} onChange={(e) => onChange(e.target.value)}>
      {ref.currencies.map((c) => (
        <option key={c.code} value={c.code}>
          {c.code} — {displayName("currency", c.code, c.name)}
        </option>
      ))}
    </Select>
  );
}

export function LocaleSelect({ value, onChange, id }: { value: string; onChange: (code: string) => void; id?: string }) {
  const { ref } = useApp();
  return (
    <Select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
      {ref.locales.map((l) => (
        <option key={l.code} value={l.code}>
          {displayName("language", l.code, l.name)}
        </option>
      ))}
    </Select>
  );
}
