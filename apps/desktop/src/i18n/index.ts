// The interface texts: one JSON file per language and namespace under locales/<lang>/<ns>.json.
// A screen group adds its namespace by dropping a file per language next to the others.
// English comes with the page's first script, as every other language's fallback. Each other
// language is a chunk of its own (locales/<lang>.ts), loaded when it is chosen and otherwise once
// the page is idle, so that a switch later is as quick as before.
import i18n from "i18next";
import { useCallback } from "react";
import { initReactI18next, useTranslation } from "react-i18next";
import { namespaces, type Files, type Table } from "./tables";

export type { Table } from "./tables";

export const LANGUAGES = [
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "pt", name: "Português" },
  { code: "fr", name: "Français" },
  { code: "de", name: "Deutsch" },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];

const english = namespaces(import.meta.glob<Table>("./locales/en/*.json", { eager: true, import: "default" }));
const chunks: Record<Exclude<LanguageCode, "en">, () => Promise<{ default: Files }>> = {
  es: () => import("./locales/es"),
  pt: () => import("./locales/pt"),
  fr: () => import("./locales/fr"),
  de: () => import("./locales/de"),
};

export function isLanguage(code: unknown): code is LanguageCode {
  return LANGUAGES.some((l) => l.code === code);
}

/** The system language when it is one of ours, else English. */
export function startLanguage(tag: string | undefined = navigator.language): LanguageCode {
  const two = (tag || "en").slice(0, 2).toLowerCase();
  return isLanguage(two) ? two : "en";
}

void i18n.use(initReactI18next).init({
  resources: { en: { translation: english } },
  lng: "en",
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

const loading = new Map<string, Promise<void>>();

/** Makes a language's texts available. English is always there; a language whose texts are there
 *  already (loaded before, or put in by a test) is not loaded again. */
export function loadLanguage(code: string): Promise<void> {
  if (!isLanguage(code) || code === "en" || i18n.hasResourceBundle(code, "translation")) return Promise.resolve();
  let load = loading.get(code);
  if (!load) {
    load = chunks[code]().then(
      (m) => void i18n.addResourceBundle(code, "translation", namespaces(m.default)),
      (error: unknown) => {
        // A failed load is tried again by the next caller.
        loading.delete(code);
        throw error;
      },
    );
    loading.set(code, load);
  }
  return load;
}

/** Loads every language, for the page's idle time. */
export function preloadLanguages(): void {
  for (const l of LANGUAGES) void loadLanguage(l.code).catch(() => {});
}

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

let chosen: string | null = null;

/** Switches the interface to a language once its texts are loaded. Of two choices made while a
 *  language loads, the later one wins; a language whose texts cannot be loaded shows English. */
export async function changeLanguage(code: string): Promise<unknown> {
  chosen = code;
  try {
    await loadLanguage(code);
  } catch {
    // The English texts stand in.
  }
  if (chosen !== code) return;
  return i18n.changeLanguage(code);
}

// The system's language starts loading with the page; the stored choice, known once the start-up
// reply is in, is applied by the application context.
void changeLanguage(startLanguage());
