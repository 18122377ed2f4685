import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import { startStartupReads } from "../shell/app";
import { createQueryClient } from "../shell/query";
import { AppRoot } from "../shell/routes";
import type { Business } from "../shell/types";
import { businessRow, installBridge, REFERENCE, type FakeBridge, type Handler } from "../shell/fakeBridge";
import { settle, startFakeClock } from "../test/clock";
import { bootReply, mountApp } from "../test/mountApp";
import { customersCsv, inputFromForm, startForm, termsValue } from "./customerForm";

beforeEach(() => changeLanguage("en"));

function customer(id: number, name: string, extra: Record<string, unknown> = {}) {
  const nulls = Object.fromEntries(
    ["company", "email", "cc_emails", "phone", "website", "tax_id", "notes", "archived_at", "payment_terms_days"]
      .concat(["line1", "line2", "city", "region", "postal_code", "country"].flatMap((p) => [`billing_${p}`, `shipping_${p}`]))
      .map((k) => [k, null]),
  );
  return {
    ...nulls,
    id,
    business_id: 1,
    name,
    currency: "EUR",
    language: "es",
    tax_exempt: 0,
    created_at: "2025-01-01 10:00:00",
    updated_at: "2025-01-01 10:00:00",
    balance: 0,
    invoice_count: 0,
    ...extra,
  };
}

const alpha = businessRow(1, "Alpha", { locale: "de-DE", country: "DE" });

function mount(hash: string, handlers: Record<string, Handler>): FakeBridge {
  return mountApp(hash, { bootstrap: () => bootReply([alpha]), ...handlers });
}

describe("the customer form's values", () => {
  const business = businessRow(1, "Alpha", { locale: "de-DE", country: "", currency: "CHF" }) as Business;

  it("starts a new customer from the business", () => {
    const form = startForm(business, null);
    expect([form.currency, form.language, form.billing_country, form.payment_terms_days, form.tax_exempt]).toEqual(["CHF", "de", "", null, false]);
    expect(startForm(null, null).currency).toBe("USD");
    expect(startForm(null, null).language).toBe("en");
  });

  it("opens an edited customer with nulls as empty texts but keeps null terms, and clears shipping when it follows billing", () => {
    const form = startForm(business, customer(7, "Ana", { shipping_city: "Bonn", tax_exempt: 1, balance: 500 }));
    expect(form.shipping_city).toBe("Bonn");
    expect(form.email).toBe("");
    expect(form.payment_terms_days).toBeNull();
    expect(form.tax_exempt).toBe(true);
    expect(form.balance).toBe(500);
    const input = inputFromForm(form, true);
    expect(input.shipping_city).toBe("");
    expect(input.id).toBe(7);
    expect(inputFromForm(form, false).shipping_city).toBe("Bonn");
  });

  it.each([
    [null, null],
    ["", null],
    ["  ", null],
    ["14", 14],
    ["12.5", 12.5],
    ["abc", null],
    [30, 30],
  ])("sends the terms %j as %j", (typed, want) => {
    expect(termsValue(typed)).toBe(want);
  });

  it("exports the sixteen columns, the header even without customers", () => {
    const header =
      "name,company,email,phone,website,tax_id,billing_line1,billing_line2,billing_city,billing_region,billing_postal_code,billing_country,currency,language,payment_terms_days,notes\r\n";
    expect(customersCsv([])).toBe(header);
    const csv = customersCsv([customer(1, 'Smith, "J"', { notes: "a\nb", payment_terms_days: 14, cc_emails: "x@y.z" })]);
    expect(csv).toBe(`${header}"Smith, ""J""",,,,,,,,,,,,EUR,es,14,"a\nb"\r\n`);
  });
});

describe("the customer list", () => {
  it("searches as typed, switches to archived, and names the empty states", async () => {
    // Every answer's age is the test's clock: the unfiltered list, shown again, is still fresh
    // however slowly the machine runs, and no time passes here at all.
    startFakeClock();
    const bridge = mount("/customers", {
      list_customers: ({ search, archived }) =>
        archived ? [] : search === "" ? [customer(1, "Ana", { company: "Ana SL", balance: 1250, invoice_count: 2 })] : [],
    });
    await settle();
    const row = screen.getByTestId("customer-row");
    expect(row.textContent).toContain("Ana SL");
    expect(row.textContent).toMatch(/12,50/);
    fireEvent.change(screen.getByPlaceholderText("Search name, company, email…"), { target: { value: "zz" } });
    await settle();
    expect(screen.getByText("No matches")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search name, company, email…"), { target: { value: "" } });
    await settle();
    expect(screen.getByTestId("customer-row")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Archived" }));
    await settle();
    expect(screen.getByText("No archived customers")).toBeTruthy();
    expect(bridge.calls.filter((c) => c.cmd === "list_customers").map((c) => [c.args.search, c.args.archived])).toEqual([
      ["", false],
      ["zz", false],
      ["", true],
    ]);
  });

  it("exports active customers to the chosen file, and does nothing when the dialog is cancelled", async () => {
    let answer: string | null = null;
    const bridge = mount("/customers", {
      list_customers: () => [],
      "plugin:dialog|save": () => answer,
      write_text_file: () => null,
    });
    await screen.findByText("No customers yet");
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(bridge.count("plugin:dialog|save")).toBe(1));
    expect(bridge.count("write_text_file")).toBe(0);
    answer = "/tmp/out.csv";
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await screen.findByText("Exported");
    const write = bridge.calls.find((c) => c.cmd === "write_text_file")!;
    expect(write.args.path).toBe("/tmp/out.csv");
    expect(String(write.args.contents)).toMatch(/^name,company,email,.*,notes\r\n$/);
    expect(bridge.calls.find((c) => c.cmd === "plugin:dialog|save")!.args).toMatchObject({ defaultPath: "customers.csv" });
  });

  it("opens the new-customer dialog from ?new=1, refuses a blank name locally, and saves a new customer", async () => {
    const bridge = mount("/customers?new=1", { list_customers: () => [], save_customer: () => 42 });
    await screen.findByRole("dialog");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Customer name is required");
    expect(bridge.count("save_customer")).toBe(0);
    fireEvent.change(document.getElementById("customer-name")!, { target: { value: "  Nova  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Customer added");
    const input = bridge.calls.find((c) => c.cmd === "save_customer")!.args.input as Record<string, unknown>;
    expect(input).toMatchObject({ name: "  Nova  ", currency: "EUR", language: "de", billing_country: "DE", payment_terms_days: null, shipping_line1: "" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("keeps the dialog open with the back end's text when a save fails", async () => {
    mount("/customers", {
      list_customers: () => [customer(3, "Bo")],
      save_customer: () => {
        throw "Invalid email address: bo.example";
      },
    });
    await screen.findByTestId("customer-row");
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("Edit customer");
    fireEvent.change(document.getElementById("customer-email")!, { target: { value: "bo.example" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await screen.findByText("Invalid email address: bo.example");
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});

describe("the customer page", () => {
  const detail = customer(5, "Ana", {
    company: "Ana SL",
    email: "ana@example.com",
    billing_line1: "Calle 1",
    billing_city: "Madrid",
    billing_postal_code: "28001",
    billing_country: "ES",
    balance: 6500,
    total_invoiced: 10000,
    total_paid: 2500,
    tax_exempt: 1,
    archived_at: "2025-02-01 10:00:00",
    documents: [
      { id: 11, kind: "quote", number: "QUO-0001", issue_date: "2025-01-05", total: 9000, balance: 9000, currency: "EUR", display_status: "accepted" },
      { id: 12, kind: "invoice", number: "INV-0001", issue_date: "2025-01-06", total: 10000, balance: 6500, currency: "EUR", display_status: "partial" },
    ],
    payments: [],
  });

  it("shows figures, details and documents, and keeps the page when the delete is refused", async () => {
    const bridge = mount("/customers/5", {
      get_customer: () => detail,
      delete_customer: () => {
        throw "This customer has documents. Archive them instead.";
      },
    });
    await screen.findByText("Total invoiced");
    expect(screen.getByText("Archived")).toBeTruthy();
    const details = screen.getByTestId("customer-details").textContent!;
    expect(details).toContain("Madrid, 28001");
    expect(details).toContain("EUR · ES");
    expect(details).toContain("Tax exempt");
    expect(screen.getByText("QUO-0001").closest("tr")!.textContent).toContain("—");
    expect(screen.getByText("INV-0001").closest("tr")!.textContent).toMatch(/65,00/);
    expect(screen.queryByRole("heading", { name: "Payments" })).toBeNull();
    fireEvent.pointerDown(screen.getByRole("button", { name: "More actions" }), { button: 0, pointerType: "mouse" });
    fireEvent.click(await screen.findByText("Delete"));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }));
    await screen.findByText("This customer has documents. Archive them instead.");
    expect(bridge.count("delete_customer")).toBe(1);
    expect(window.location.hash).toBe("#/customers/5");
  });

  it("when the page opens on it, asks for the customer as the start-up reply arrives, and only then", async () => {
    // No time passes on the test's clock: however slowly the page starts, the answer is fresh when
    // the page takes it, so a second ask could only come from the page itself.
    startFakeClock();
    let answerReference = () => {};
    const bridge = installBridge({
      bootstrap: () => bootReply([alpha]),
      reference_data: () => new Promise((resolve) => (answerReference = () => resolve(REFERENCE))),
      get_customer: () => detail,
    });
    window.location.hash = "/customers/5";
    const client = createQueryClient();
    startStartupReads();
    render(
      <QueryClientProvider client={client}>
        <AppRoot />
      </QueryClientProvider>,
    );
    await settle();
    // Asked once the business is known, while the rest of the start-up data is still on its way.
    expect(bridge.calls.filter((c) => c.cmd === "get_customer").map((c) => c.args)).toEqual([{ business_id: 1, id: 5 }]);
    expect(screen.queryByText("Total invoiced")).toBeNull();
    answerReference();
    await settle();
    expect(screen.getByText("Total invoiced")).toBeTruthy();
    expect(screen.getByText("INV-0001")).toBeTruthy();
    expect(bridge.count("get_customer")).toBe(1);
  });

  it("draws only the rows in view of a customer with hundreds of documents and payments", async () => {
    const documents = Array.from({ length: 568 }, (_, i) => ({
      id: i + 1,
      kind: "invoice",
      number: `INV-${i + 1}`,
      issue_date: "2025-01-06",
      total: 10000,
      balance: 0,
      currency: "EUR",
      display_status: "paid",
    }));
    const payments = Array.from({ length: 400 }, (_, i) => ({
      id: i + 1,
      document_id: i + 1,
      date: "2025-01-07",
      amount: 10000,
      method: "card",
      reference: null,
      invoice_number: `INV-${i + 1}`,
      currency: "EUR",
      customer_name: "Ana",
      customer_id: 5,
    }));
    mount("/customers/5", { get_customer: () => ({ ...detail, documents, payments }) });
    await screen.findByText("Total invoiced");
    const drawn = (id: string) => document.querySelectorAll(`[data-testid="${id}"] tbody tr:not([aria-hidden])`);
    expect(drawn("customer-documents").length).toBeGreaterThan(5);
    expect(drawn("customer-documents").length).toBeLessThan(60);
    expect(drawn("customer-documents")[0].textContent).toContain("INV-1");
    expect(screen.queryByText("INV-568")).toBeNull();
    // The rows not drawn still take their height, so the page scrolls as far as with every row.
    const spacer = document.querySelector('[data-testid="customer-documents"] tbody tr[aria-hidden]') as HTMLElement;
    expect(parseInt(spacer.style.height, 10)).toBeGreaterThan(500 * 58);
    expect(drawn("customer-payments").length).toBeLessThan(60);
  });

  it("draws no payment rows while the payments lie far below the view, and draws them once they come near", async () => {
    const payments = Array.from({ length: 400 }, (_, i) => ({
      id: i + 1,
      document_id: 12,
      date: "2025-01-07",
      amount: 100,
      method: "card",
      reference: null,
      invoice_number: "INV-0001",
      currency: "EUR",
      customer_name: "Ana",
      customer_id: 5,
    }));
    // jsdom lays nothing out: the payments' body is placed 40,000 px down, under the documents.
    const rect = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      const top = this.closest('[data-testid="customer-payments"]') ? 40000 : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    };
    let comeNear: ((entries: { isIntersecting: boolean }[]) => void) | null = null;
    const hadObserver = "IntersectionObserver" in globalThis;
    const observer = globalThis.IntersectionObserver;
    globalThis.IntersectionObserver = class {
      constructor(callback: (entries: { isIntersecting: boolean }[]) => void) {
        comeNear = callback;
      }
      observe() {}
      disconnect() {}
    } as unknown as typeof IntersectionObserver;
    try {
      mount("/customers/5", { get_customer: () => ({ ...detail, payments }) });
      await screen.findByText("Total invoiced");
      const drawn = () => document.querySelectorAll('[data-testid="customer-payments"] tbody tr:not([aria-hidden])');
      expect(drawn().length).toBe(0);
      const spacer = document.querySelector('[data-testid="customer-payments"] tbody tr[aria-hidden]') as HTMLElement;
      expect(parseInt(spacer.style.height, 10)).toBe(400 * 42);
      expect(comeNear).not.toBeNull();
      act(() => comeNear!([{ isIntersecting: true }]));
      await waitFor(() => expect(drawn().length).toBeGreaterThan(0));
    } finally {
      Element.prototype.getBoundingClientRect = rect;
      if (hadObserver) globalThis.IntersectionObserver = observer;
      else delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
    }
  });
});
