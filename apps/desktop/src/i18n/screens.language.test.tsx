// No screen shows or speaks English in another language. The French table is marked (every text
// wrapped in ⟦ ⟧) and the screens are drawn in French on sample data: whatever text is left after
// taking out the marked texts, the sample data and the platform's own formatting (dates, money,
// codes) was written into the page without the translation layer. Accessible names, titles and
// placeholders must come from the table too: "…" or "%" as a button's name says nothing to anyone.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { setCurrencyExponents } from "../shell/format";
import { businessRow, REFERENCE, type Handler } from "../shell/fakeBridge";
import { bootReply, mountApp } from "../test/mountApp";
import { changeLanguage, i18n, type Table } from "./index";
import { resourceTables } from "./resources";

const mark = (table: Table): Table =>
  Object.fromEntries(Object.entries(table).map(([k, v]) => [k, typeof v === "string" ? `⟦${v}⟧` : mark(v)]));

const french = resourceTables().fr;
beforeAll(() => {
  i18n.addResourceBundle("fr", "translation", mark(french), true, true);
  setCurrencyExponents(REFERENCE.currencies);
});
afterAll(async () => {
  i18n.addResourceBundle("fr", "translation", french, true, true);
  await changeLanguage("en");
});

// The sample data: names and numbers a user typed, which no table translates.
const DATA = [
  "Garage Martin",
  "Dupont & Fils",
  "Dupont SA",
  "compta@dupont.test",
  "Vidange",
  "Huile 5W30",
  "FA-2026-001",
  "Forfait mensuel",
  "TVA",
  "Tallyvane",
  "support@tallyvane.app",
  "Français",
  "virement 42",
  "forfait",
];
// Names the platform gives in the interface language (currencies and countries in the selects).
const PLATFORM_NAMES = [
  ...REFERENCE.currencies.map((c) => new Intl.DisplayNames(["fr"], { type: "currency" }).of(c.code)!),
  ...["ES", "US", "FR"].map((c) => new Intl.DisplayNames(["fr"], { type: "region" }).of(c)!),
];
const MONTHS = Array.from({ length: 12 }, (_, m) =>
  (["short", "long"] as const).map((month) => new Intl.DateTimeFormat("fr-FR", { month }).format(new Date(2025, m, 15))),
)
  .flat()
  .sort((a, b) => b.length - a.length);

function unmarked(text: string): string {
  let rest = text;
  for (let before = ""; before !== rest; ) {
    before = rest;
    rest = rest.replace(/⟦[^⟦⟧]*⟧/g, " ");
  }
  for (const d of [...DATA, ...PLATFORM_NAMES, ...MONTHS]) rest = rest.split(d).join(" ");
  // Currency and country codes, and the format names on buttons ("PDF"), are the same in every language.
  return rest.replace(/\b[A-Z]{2,4}\b/g, " ");
}

/** Texts on screen and accessible names that did not come from the translation tables. */
function englishLeft(): string[] {
  const left: string[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const text = walker.currentNode.nodeValue ?? "";
    if (/\p{L}/u.test(unmarked(text))) left.push(text.trim());
  }
  for (const el of document.body.querySelectorAll("*")) {
    for (const attr of ["aria-label", "title", "placeholder", "alt"]) {
      const value = el.getAttribute(attr);
      // Numbers ("0,00"), a dash for nothing and the sign for no limit are no words to translate.
      if (value !== null && value !== "" && !/^[\d\s.,—∞]*$/.test(unmarked(value))) left.push(`${attr}="${value}"`);
    }
  }
  return [...new Set(left)];
}

const REF = {
  ...REFERENCE,
  presets: [...REFERENCE.presets, { code: "FR", currency: "EUR", locale: "fr-FR", name: "France", price_mode: "exclusive", tax_id_label: "TVA", taxes: [] }],
  payment_methods: ["bank_transfer", "cash"],
  document_languages: [{ code: "fr", name: "Français" }],
};
const customer = {
  id: 1,
  business_id: 1,
  name: "Dupont & Fils",
  company: "Dupont SA",
  email: "compta@dupont.test",
  phone: null,
  currency: "EUR",
  language: "fr",
  tax_exempt: 1,
  payment_terms_days: 30,
  notes: null,
  archived_at: null,
  balance: 12000,
  invoice_count: 1,
  total_invoiced: 12000,
  total_paid: 3000,
  billing_country: "FR",
};
const docRow = {
  id: 3,
  kind: "invoice",
  number: "FA-2026-001",
  status: "sent",
  customer_id: 1,
  issue_date: "2026-01-05",
  due_date: "2026-02-04",
  valid_until: null,
  reference: null,
  currency: "EUR",
  subtotal: 12500,
  tax_total: 2500,
  total: 15000,
  paid_total: 3000,
  credited_total: 0,
  converted_to_id: null,
  converted_from_id: null,
  customer_name: "Dupont & Fils",
  customer_company: "Dupont SA",
  display_status: "partial",
  balance: 12000,
  overdue_days: 0,
};
const payment = { id: 4, document_id: 3, date: "2026-01-10", amount: 3000, method: "bank_transfer", reference: "virement 42", notes: null };
const line = { id: 1, item_id: 1, name: "Vidange", description: "Huile 5W30", quantity: "1", unit: "forfait", unit_price: "125", discount_kind: "percent", discount_value: "10", tax_ids: ["5"] };
const calc = {
  currency: "EUR",
  exponent: 2,
  tax_inclusive: false,
  lines: [{ amount: 11250 }],
  subtotal: 12500,
  line_discount_total: 1250,
  discount: 0,
  taxable_total: 11250,
  tax_breakdown: [{ tax_id: "5", name: "TVA", rate: "20", compound: false, base: 11250, amount: 2250 }],
  tax_total: 2250,
  total: 13500,
};
const profile = {
  id: 7,
  business_id: 1,
  customer_id: 1,
  customer_name: "Dupont & Fils",
  name: "Forfait mensuel",
  frequency: "monthly",
  interval: 2,
  start_date: "2026-01-05",
  end_date: null,
  max_count: null,
  next_index: 1,
  due_days: 30,
  auto_send: 0,
  mark_sent: 1,
  active: 1,
  template: { currency: "EUR", language: "fr", lines: [{ name: "Vidange", quantity: "1", unit_price: "125", discount: null, tax_ids: ["5"] }] },
  last_run_at: null,
  created_at: "2026-01-01 00:00:00",
  next_date: "2026-03-05",
  generated_count: 1,
  runs: [{ id: 1, profile_id: 7, occurrence_index: 0, occurrence_date: "2026-01-05", document_id: 3, emailed: 1, error: null, number: "FA-2026-001", created_at: "" }],
};

const handlers: Record<string, Handler> = {
  bootstrap: () => bootReply([businessRow(1, "Garage Martin", { locale: "fr-FR", country: "FR" })], { active_business_id: 1, ui_language: "fr" }),
  reference_data: () => REF,
  list_customers: () => [customer],
  get_customer: () => ({ ...customer, documents: [docRow], payments: [{ ...payment, invoice_number: "FA-2026-001", currency: "EUR" }] }),
  list_documents: () => [docRow],
  get_document: () => ({
    ...docRow,
    price_mode: "exclusive",
    tax_exempt: 0,
    reverse_charge: 0,
    discount_kind: null,
    discount_value: null,
    notes: null,
    terms: null,
    footer: null,
    theme: null,
    language: "fr",
    credit_for_id: null,
    updated_at: "2026-01-05 10:00:00",
    lines: [line],
    payments: [payment],
    credits: [],
    activity: [{ id: 1, action: "created", detail: null, created_at: "2026-01-05 10:00:00" }],
    customer: { id: 1, name: "Dupont & Fils" },
  }),
  preview_document: () => [],
  document_defaults: () => ({ issue_date: "2026-01-05", due_date: "2026-02-04", valid_until: null, number: "FA-2026-001", currency: "EUR", language: "fr", price_mode: "exclusive", tax_exempt: false, notes: null, terms: null, default_tax_ids: ["5"] }),
  calc_document: () => calc,
  list_items: () => [{ id: 1, name: "Vidange", sku: null, description: "Huile 5W30", unit: "forfait", unit_price: "125", tax_ids: ["5"] }],
  list_taxes: () => [{ id: 5, name: "TVA", rate: "20", compound: 0, is_default: 1 }],
  list_recurring: () => [profile],
  get_recurring: () => profile,
  list_payments: () => [{ ...payment, customer_name: "Dupont & Fils", customer_id: 1, invoice_number: "FA-2026-001", currency: "EUR" }],
};

/** Waits until the screen has drawn `text` (a marked French text) and nothing is loading. */
async function drawn(text: string) {
  await screen.findAllByText((_, el) => el?.textContent === `⟦${text}⟧`);
  await waitFor(() => expect(document.querySelector("[aria-busy='true']")).toBeNull());
}

describe("screens in French", () => {
  it.each([
    ["/invoices", "Factures"],
    ["/customers", "Clients"],
    ["/customers/1", "Relevé"],
    ["/items", "Produits et prestations"],
    ["/recurring", "Factures récurrentes"],
    ["/recurring/7", "Factures générées"],
    ["/payments", "Paiements"],
    ["/documents/3", "Enregistrer un paiement"],
  ])("%s shows no English", async (hash, landmark) => {
    mountApp(hash, handlers);
    await drawn(landmark);
    expect(englishLeft()).toEqual([]);
  });

  it("the invoice editor, with a discount column, a refused amount, the customer list and the leave prompt, shows no English", async () => {
    mountApp("/documents/new?kind=invoice", handlers);
    await drawn("Ajouter une ligne");
    fireEvent.click(screen.getByRole("button", { name: "⟦Ajouter une remise⟧" }));
    fireEvent.change(screen.getAllByLabelText("⟦Prix⟧")[0], { target: { value: "douze" } });
    fireEvent.change(screen.getByPlaceholderText("⟦Article ou prestation⟧"), { target: { value: "Vid" } });
    fireEvent.click(screen.getByTestId("customer-picker"));
    await screen.findByRole("listbox");
    expect(englishLeft()).toEqual([]);

    fireEvent.click(screen.getByRole("link", { name: "⟦Factures⟧" }));
    await screen.findByRole("dialog", { name: "⟦Quitter sans enregistrer ?⟧" });
    expect(englishLeft()).toEqual([]);
  });

  it("the document page's menu and payment dialog show no English", async () => {
    mountApp("/documents/3", handlers);
    await drawn("Enregistrer un paiement");
    fireEvent.pointerDown(screen.getByTestId("document-menu"), { button: 0, pointerType: "mouse" });
    await screen.findByRole("menu");
    expect(englishLeft()).toEqual([]);
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "⟦Enregistrer un paiement⟧" }));
    await screen.findByRole("dialog");
    expect(englishLeft()).toEqual([]);
  });

  it("the customer dialog on each of its tabs shows no English", async () => {
    mountApp("/customers?new=1", handlers);
    await screen.findByRole("dialog");
    for (const tab of ["Adresse", "Préférences de facturation"]) {
      fireEvent.mouseDown(screen.getByRole("tab", { name: `⟦${tab}⟧` }));
      await waitFor(() => expect(screen.getByRole("tab", { name: `⟦${tab}⟧` }).getAttribute("aria-selected")).toBe("true"));
      expect(englishLeft()).toEqual([]);
    }
  });

  it("catches what it is meant to catch", async () => {
    mountApp("/customers", handlers);
    await drawn("Clients");
    const probe = document.createElement("button");
    probe.setAttribute("aria-label", "…");
    probe.textContent = "New quote";
    document.body.append(probe);
    expect(englishLeft()).toEqual(["New quote", 'aria-label="…"']);
    probe.remove();
  });
});
