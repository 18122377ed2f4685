// The customer import's page side: reading the CSV text, matching its columns to customer
// fields by their usual header names, and building the rows sent for the preview and the import.
// Pure functions, so what is sent can be checked without a file or a back end.
import Papa from "papaparse";

/** The fields a file column can fill, in the order of the dialog's column selects. */
export const IMPORT_FIELDS = [
  "name",
  "company",
  "email",
  "phone",
  "website",
  "tax_id",
  "billing_line1",
  "billing_line2",
  "billing_city",
  "billing_region",
  "billing_postal_code",
  "billing_country",
  "currency",
  "notes",
] as const;

export type ImportField = (typeof IMPORT_FIELDS)[number];

/** Header names (trimmed, lower-cased) that other programs and spreadsheets use for each field. */
export const importHeaderSynonyms: Record<ImportField, readonly string[]> = {
  name: ["name", "customer", "customer name", "contact", "contact name", "full name", "client", "client name", "display name", "nombre", "nome", "nom", "kunde"],
  company: ["company", "company name", "organisation", "organization", "business", "empresa", "société", "firma"],
  email: ["email", "e-mail", "email address", "mail", "correo", "courriel"],
  phone: ["phone", "telephone", "tel", "mobile", "phone number", "teléfono", "telefone", "téléphone", "telefon"],
  website: ["website", "web", "url", "site"],
  tax_id: ["tax id", "vat", "vat number", "gst", "abn", "tax number", "ein", "nif", "cnpj", "rfc", "ust-idnr"],
  billing_line1: ["address", "address 1", "address line 1", "street", "billing address", "billing street", "dirección", "endereço", "adresse"],
  billing_line2: ["address 2", "address line 2", "billing address 2"],
  billing_city: ["city", "town", "billing city", "ciudad", "cidade", "ville", "stadt"],
  billing_region: ["state", "region", "province", "county", "billing state", "estado", "provincia"],
  billing_postal_code: ["zip", "zip code", "postcode", "postal code", "post code", "billing zip", "código postal", "cep", "plz"],
  billing_country: ["country", "billing country", "país", "pays", "land"],
  currency: ["currency", "moneda", "moeda", "devise", "währung"],
  notes: ["notes", "note", "comments", "notas"],
};

/** field → the header of the file column that fills it; "" leaves the field out. */
export type ColumnMapping = Record<ImportField, string>;

export type CsvRow = Record<string, string | undefined>;

export interface ParsedCsv {
  headers: string[];
  rows: CsvRow[];
}

/** For each field, the first header in file order that is one of its synonyms. */
export function guessColumnMapping(headers: readonly string[]): ColumnMapping {
  const mapping = {} as ColumnMapping;
  for (const field of IMPORT_FIELDS) {
    const synonyms = importHeaderSynonyms[field];
    mapping[field] = headers.find((h) => synonyms.includes(h.trim().toLowerCase())) ?? "";
  }
  return mapping;
}

/**
 * The first line is the header row. The delimiter (comma, tab, |, ;, or the ASCII record and unit
 * separators) and the line ends are detected; blank lines and lines of delimiters only are
 * skipped; a repeated header becomes "name_1", "name_2"…; every value stays text. Ragged lines
 * are not errors: a missing value is absent and a value beyond the last header is dropped.
 */
export function parseCsvText(text: string): ParsedCsv {
  const result = Papa.parse<CsvRow>(text, { header: true, skipEmptyLines: "greedy", dynamicTyping: false });
  const headers = result.meta.fields ?? [];
  const rows = result.data.map((row) => {
    const clean: CsvRow = {};
    for (const h of headers) clean[h] = row[h];
    return clean;
  });
  return { headers, rows };
}

/** What one import row sends: only the mapped members, as texts. */
export type ImportRow = Partial<Record<ImportField, string>>;

export interface ImportReference {
  currencies: ReadonlyArray<{ code: string }>;
  presets: ReadonlyArray<{ code: string; name: string }>;
}

/** A country cell as a preset's code when it names one by code or English name, else unchanged. */
export function normalizeCountry(value: string, presets: ImportReference["presets"]): string {
  const text = value.trim();
  const upper = text.toUpperCase();
  const lower = text.toLowerCase();
  const preset = presets.find((p) => p.code === upper || p.name.toLowerCase() === lower);
  return preset ? preset.code : text;
}

export function buildImportRows(rows: readonly CsvRow[], mapping: ColumnMapping, ref: ImportReference): ImportRow[] {
  const known = new Set(ref.currencies.map((c) => c.code));
  return rows.map((csv) => {
    const row: ImportRow = {};
    for (const field of IMPORT_FIELDS) {
      const column = mapping[field];
      if (column) row[field] = (csv[column] ?? "").trim();
    }
    if (!row.name && row.company) row.name = row.company;
    if (row.currency) {
      const code = row.currency.toUpperCase().slice(0, 3);
      // An unknown code is left out, so the customer takes the business's currency.
      if (known.has(code)) row.currency = code;
      else delete row.currency;
    }
    if (row.billing_country) row.billing_country = normalizeCountry(row.billing_country, ref.presets);
    return row;
  });
}

/** The file's name: the part of the path after its last slash or backslash. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export type ImportStatus = "new" | "duplicate" | "duplicate_in_file" | "invalid";

export interface ImportPreviewRow {
  row: number;
  status: ImportStatus | string;
  message: string | null;
  existing_id: number | null;
}

/** Each status present with its count, in the order the statuses first occur. */
export function previewSummary(preview: readonly ImportPreviewRow[]): { status: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const p of preview) counts.set(p.status, (counts.get(p.status) ?? 0) + 1);
  return [...counts].map(([status, count]) => ({ status, count }));
}

export const STATUS_LOOK: Record<string, { key: string; english: string; colour: string }> = {
  new: { key: "import.new", english: "Will be added", colour: "green" },
  duplicate: { key: "import.duplicate", english: "Already exists — skipped", colour: "gray" },
  duplicate_in_file: { key: "import.duplicate_in_file", english: "Duplicate row — skipped", colour: "amber" },
  invalid: { key: "import.invalid", english: "Invalid — skipped", colour: "red" },
};
