// The interface texts: one JSON file per language and namespace under locales/<lang>/<ns>.json.
// A screen group adds its namespace by dropping a file per language next to the others.
import i18n from "i18next";
import { useCallback } from "react";
import { initReactI18next, useTranslation } from "react-i18next";

export const LANGUAGES = [
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "pt", name: "Português" },
  { code: "fr", name: "Français" },
  { code: "de", name: "Deutsch" },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];
export type Table = { [key: string]: string | Table };

const files = import.meta.glob<Table>("./locales/*/*.json", { eager: true, import: "default" });

/** language → namespace → key → text */
export function resourceTables(): Record<string, Table> {
  const tables: Record<string, Table> = {};
  for (const [path, table] of Object.entries(files)) {
    const m = /\.\/locales\/([a-z]+)\/([a-z_]+)\.json$/.exec(path);
    if (!m) continue;
    (tables[m[1]] ??= {})[m[2]] = table;
  }
  return tables;
}

export function isLanguage(code: unknown): code is LanguageCode {
  return LANGUAGES.some((l) => l.code === code);
}

/** The system language when it is one of ours, else English. */
export function startLanguage(tag: string | undefined = navigator.language): LanguageCode {
  const two = (tag || "en").slice(0, 2).toLowerCase();
  return isLanguage(two) ? two : "en";
}

const tables = resourceTables();
void i18n.use(initReactI18next).init({
  resources: Object.fromEntries(Object.entries(tables).map(([lng, t]) => [lng, { translation: t }])),
  lng: startLanguage(),
  fallbackLng: "en",
  supportedLngs: LANGUAGES.map((l) => l.code),
  // An empty text counts as missing: the English one, then the caller's default, is shown.
  returnEmptyString: false,
  returnNull: false,
  nsSeparator: false,
  // React escapes what it renders; the texts are plain.
  interpolation: { escapeValue: false },
  initAsync: false,
});

export { i18n };

export type Translate = (key: string, english: string, values?: Record<string, unknown>) => string;

/** Looks a key up outside React (toasts raised from plain functions). */
export const translate: Translate = (key, english, values) =>
  i18n.t(key, { ...values, defaultValue: english }) as string;

/** The translate function of a component; the component redraws when the language changes. */
export function useT(): Translate {
  const { t } = useTranslation();
  return useCallback<Translate>((key, english, values) => t(key, { ...values, defaultValue: english }) as string, [t]);
}

export function currentLanguage(): string {
  return i18n.language;
}

export function changeLanguage(code: string): Promise<unknown> {
  return i18n.changeLanguage(code);
}
