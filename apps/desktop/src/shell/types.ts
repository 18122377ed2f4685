// The shapes of the start-up replies that the page reads.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface ExtraId {
  label: string;
  value: string;
}

/** A row of `businesses` as the back end sends it (every column). */
export interface Business {
  id: number;
  name: string;
  legal_name: string | null;
  email: string | null;
  phone: string | null;
  website: string | null;
  address_line1: string | null;
  address_line2: string | null;
  city: string | null;
  region: string | null;
  postal_code: string | null;
  country: string | null;
  tax_id_label: string | null;
  tax_id: string | null;
  extra_ids: unknown;
  currency: string;
  locale: string;
  date_format: string | null;
  payment_terms_days: number | null;
  quote_validity_days: number | null;
  price_mode: string | null;
  tax_rounding: string | null;
  logo_path: string | null;
  payment_details: string | null;
  default_notes: string | null;
  default_terms: string | null;
  default_footer: string | null;
  created_at?: string;
  archived_at?: string | null;
  [column: string]: unknown;
}

export interface Bootstrap {
  app_settings: Record<string, Json>;
  businesses: Business[];
  data_dir: string;
  platform: string;
  version: string;
}

export interface Currency {
  code: string;
  exponent: number;
  name: string;
  symbol: string;
}

export interface Locale {
  code: string;
  date_format: string;
  name: string;
  [field: string]: unknown;
}

export interface PresetTax {
  compound: boolean;
  name: string;
  rate: string;
}

export interface CountryPreset {
  code: string;
  currency: string;
  locale: string;
  name: string;
  price_mode: string;
  tax_id_label: string;
  taxes: PresetTax[];
}

/** A mail provider's SMTP settings; the "custom" row is the one with an empty host. */
export interface SmtpPreset {
  id: string;
  name: string;
  host: string;
  port: number;
  security: string;
  help: string;
}

export interface ReferenceData {
  currencies: Currency[];
  date_formats: string[];
  document_languages: { code: string; name: string }[];
  fonts: string[];
  locales: Locale[];
  payment_methods: string[];
  presets: CountryPreset[];
  smtp_presets: SmtpPreset[];
  theme_defaults: Record<string, unknown>;
  themes: { id: string; name: string; description: string; [k: string]: unknown }[];
}
