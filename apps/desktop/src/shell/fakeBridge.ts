// A stand-in for the host's bridge in unit tests: records every call and answers from handlers.
import { vi } from "vitest";
import type { TallyvaneBridge } from "./bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  count: (cmd: string) => number;
  emit: (event: string, payload?: unknown) => void;
  handlers: Record<string, Handler>;
}

export function installBridge(handlers: Record<string, Handler>): FakeBridge {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const fake: FakeBridge = {
    calls: [],
    handlers,
    count: (cmd) => fake.calls.filter((c) => c.cmd === cmd).length,
    emit: (event, payload = null) => listeners.get(event)?.forEach((h) => h(payload)),
  };
  const bridge: TallyvaneBridge = {
    isDesktop: false,
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      fake.calls.push({ cmd, args: args ?? {} });
      const h = fake.handlers[cmd];
      if (!h) throw `Command ${cmd} not found`;
      const answer = await h(args ?? {});
      return args?.window && Array.isArray(answer) ? listWindow(cmd, answer, args) : answer;
    }),
    listen: async (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  };
  window.__TALLYVANE__ = bridge;
  return fake;
}

type Row = Record<string, unknown>;

/**
 * What a list command answers when asked with a `window` (the back end's rule), from the whole
 * list a handler gives: the window's rows, the list's length and sums, and for the document list
 * whether its limit cut it and, in the window that starts it, which rows show a company under
 * the customer's name. A handler that answers the window itself is left alone.
 */
function listWindow(cmd: string, all: Row[], args: Record<string, unknown>) {
  const { offset, count } = args.window as { offset: number; count: number };
  const limit = cmd === "list_documents" ? ((args.filter as { limit?: number } | undefined)?.limit ?? 5000) : -1;
  const listed = limit >= 0 ? all.slice(0, limit) : all;
  const sums = new Map<string, Row>();
  for (const row of listed) {
    const currency = row.currency as string;
    if (!sums.has(currency)) sums.set(currency, cmd === "list_documents" ? { currency, total: 0, balance: 0 } : { currency, total: 0 });
    const sum = sums.get(currency)!;
    if (cmd === "list_documents") {
      if (row.display_status === "void" || row.display_status === "draft") continue;
      sum.balance = (sum.balance as number) + (row.balance as number);
    }
    sum.total = (sum.total as number) + ((cmd === "list_documents" ? row.total : row.amount) as number);
  }
  return {
    ...(cmd === "list_documents" &&
      offset <= 0 && {
        company_rows: listed.flatMap((row, i) => (row.customer_company && row.customer_company !== row.customer_name ? [i] : [])),
      }),
    count: listed.length,
    ...(cmd === "list_documents" && { more: all.length > listed.length }),
    rows: listed.slice(Math.max(offset, 0), Math.max(offset, 0) + Math.max(count, 0)),
    sums: [...sums.values()],
  };
}

export const REFERENCE = {
  currencies: [
    { code: "EUR", exponent: 2, name: "Euro", symbol: "€" },
    { code: "USD", exponent: 2, name: "US Dollar", symbol: "$" },
    { code: "JPY", exponent: 0, name: "Japanese Yen", symbol: "¥" },
  ],
  date_formats: ["MMM D, YYYY", "DD/MM/YYYY", "DD.MM.YYYY"],
  document_languages: [],
  fonts: [],
  locales: [
    { code: "en-US", name: "English (United States)", date_format: "MMM D, YYYY" },
    { code: "es-ES", name: "Español (España)", date_format: "DD/MM/YYYY" },
    { code: "de-DE", name: "Deutsch (Deutschland)", date_format: "DD.MM.YYYY" },
  ],
  payment_methods: [],
  presets: [
    { code: "US", currency: "USD", locale: "en-US", name: "United States", price_mode: "exclusive", tax_id_label: "EIN", taxes: [] },
    {
      code: "ES",
      currency: "EUR",
      locale: "es-ES",
      name: "Spain",
      price_mode: "exclusive",
      tax_id_label: "NIF",
      taxes: [
        { compound: false, name: "IVA 21%", rate: "21" },
        { compound: false, name: "IVA 10%", rate: "10" },
      ],
    },
    { code: "OTHER", currency: "USD", locale: "en-US", name: "Other", price_mode: "exclusive", tax_id_label: "Tax ID", taxes: [] },
  ],
  smtp_presets: [],
  theme_defaults: {},
  themes: [],
};

export function businessRow(id: number, name: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    name,
    legal_name: null,
    email: null,
    phone: null,
    website: null,
    address_line1: null,
    address_line2: null,
    city: null,
    region: null,
    postal_code: null,
    country: "ES",
    tax_id_label: "NIF",
    tax_id: null,
    extra_ids: [],
    currency: "EUR",
    locale: "es-ES",
    date_format: "DD/MM/YYYY",
    payment_terms_days: 30,
    quote_validity_days: 30,
    price_mode: "exclusive",
    tax_rounding: "per_line",
    logo_path: null,
    payment_details: null,
    default_notes: null,
    default_terms: null,
    default_footer: null,
    created_at: "2025-01-01 10:00:00",
    archived_at: null,
    ...extra,
  };
}
