import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import { yearBounds } from "../shell/format";
import { installBridge, REFERENCE, type FakeBridge } from "../shell/fakeBridge";
import { bootReply, renderApp } from "../test/mountApp";
import { currenciesOnOffer, customerFromQuery, statementArgs, type StatementChoice } from "./statementModel";

const choice = (part: Partial<StatementChoice> = {}): StatementChoice => ({ customerId: 7, currency: "", language: "", from: "2026-01-01", to: "2026-12-31", ...part });

describe("the statement's arguments", () => {
  it.each([
    ["7", 7],
    [" 12 ", 12],
    ["abc", null],
    ["7.5", null],
    ["-3", null],
    ["0", null],
    ["", null],
    [null, null],
  ])("reads the customer parameter %j as %j", (raw, want) => {
    expect(customerFromQuery(raw)).toBe(want);
  });

  it("follows the customer unless the user chose, and sends null for what is empty", () => {
    const customer = { currency: "EUR", language: "de" };
    expect(statementArgs(choice(), customer)).toEqual({ customer_id: 7, currency: "EUR", from: "2026-01-01", to: "2026-12-31", language: "de" });
    expect(statementArgs(choice({ currency: "GBP", language: "fr" }), customer)).toMatchObject({ currency: "GBP", language: "fr" });
    expect(statementArgs(choice(), { currency: null, language: "" })).toMatchObject({ currency: null, language: null });
    expect(statementArgs(choice({ customerId: null }), customer)).toBeNull();
  });

  it("offers the customer's currency, then its documents', each once and in order", () => {
    const customer = { currency: "EUR", documents: [{ currency: "EUR" }, { currency: "GBP" }, { currency: null }, { currency: "" }, { currency: "GBP" }] };
    expect(currenciesOnOffer(customer)).toEqual(["EUR", "GBP"]);
    expect(currenciesOnOffer({ currency: null, documents: [] })).toEqual([]);
  });
});

// The customer picker's list measures itself; jsdom has neither of these.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
Element.prototype.scrollIntoView ??= () => {};

describe("the statements screen", () => {
  let bridge: FakeBridge;
  const year = yearBounds(0);
  const customerRow = (id: number, name: string) => ({ id, name, company: null, email: null, tax_exempt: 0, payment_terms_days: null });
  const customers: Record<number, Record<string, unknown>> = {
    7: { ...customerRow(7, "Acme"), currency: "EUR", language: "de", documents: [{ currency: "EUR" }, { currency: "GBP" }] },
    8: { ...customerRow(8, "Bare"), currency: null, language: null, documents: [] },
  };
  const statementCalls = () => bridge.calls.filter((c) => c.cmd === "statement_data").map((c) => c.args.args);

  beforeEach(() => {
    changeLanguage("en");
    bridge = installBridge({
      bootstrap: () => bootReply(),
      reference_data: () => ({ ...REFERENCE, document_languages: [{ code: "en", name: "English" }, { code: "de", name: "Deutsch" }] }),
      list_customers: () => Object.values(customers),
      get_customer: ({ id }) => customers[Number(id)],
      statement_data: ({ args }) => {
        const a = args as Record<string, unknown>;
        const closing = a.currency === "GBP" ? -500 : 12345;
        return { currency: a.currency ?? "USD", statement: { opening_balance: 1000, total_debits: 20000, total_credits: 8655, closing_balance: closing } };
      },
      preview_statement: () => ["data:image/png;base64,AAAA", "data:image/png;base64,BBBB"],
      suggested_statement_name: () => "Statement Acme.pdf",
      "plugin:dialog|save": () => "/tmp/chosen.pdf",
      save_statement_pdf: () => null,
    });
  });

  it("shows the preselected customer's statement for this year in its own currency and language", async () => {
    renderApp("/statements?customer=7");
    const totals = await screen.findByTestId("statement-totals");
    expect(statementCalls()).toEqual([{ customer_id: 7, currency: "EUR", from: year.from, to: year.to, language: "de" }]);
    expect(within(totals).getByText("Closing balance").nextElementSibling!.className).toContain("text-danger");
    expect(await screen.findAllByRole("img", { name: /^Page \d$/ })).toHaveLength(2);

    // More than one currency on offer: a plain select, EUR first; GBP asks again.
    const currency = screen.getByRole("combobox", { name: "Currency" }) as HTMLSelectElement;
    expect([...currency.options].map((o) => o.value)).toEqual(["EUR", "GBP"]);
    fireEvent.change(currency, { target: { value: "GBP" } });
    await waitFor(() => expect(statementCalls().at(-1)).toMatchObject({ currency: "GBP" }));
    await waitFor(() => expect(within(screen.getByTestId("statement-totals")).getByText("Closing balance").nextElementSibling!.className).not.toContain("text-danger"));
  });

  it("asks nothing while the period lacks a date, and the PDF still goes to the back end", async () => {
    renderApp("/statements?customer=7");
    await screen.findByTestId("statement-totals");
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "" } });
    await waitFor(() => expect(screen.queryByTestId("statement-totals")).toBeNull());
    expect(screen.getByTestId("page-placeholder")).toBeTruthy();
    expect(statementCalls()).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "PDF" }));
    await screen.findByText("PDF saved");
    const save = bridge.calls.find((c) => c.cmd === "save_statement_pdf")!.args;
    expect(save).toEqual({ business_id: 1, path: "/tmp/chosen.pdf", args: { customer_id: 7, currency: "EUR", from: "", to: year.to, language: "de" } });
    expect(bridge.calls.find((c) => c.cmd === "plugin:dialog|save")!.args).toEqual({ defaultPath: "Statement Acme.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] });
  });

  it("lets the back end decide for a customer without currency, and resets the choices on another customer", async () => {
    renderApp("/statements?customer=7");
    await screen.findByTestId("statement-totals");
    fireEvent.change(screen.getByRole("combobox", { name: "Currency" }), { target: { value: "GBP" } });
    await waitFor(() => expect(statementCalls().at(-1)).toMatchObject({ currency: "GBP" }));

    fireEvent.click(screen.getByTestId("customer-picker"));
    fireEvent.click(await screen.findByRole("option", { name: /Bare/ }));
    await waitFor(() => expect(statementCalls().at(-1)).toMatchObject({ customer_id: 8 }));
    expect(statementCalls().at(-1)).toEqual({ customer_id: 8, currency: null, from: year.from, to: year.to, language: null });
    // One currency or none: the full list, showing USD.
    expect(screen.getByDisplayValue("USD — US Dollar")).toBeTruthy();
  });

  it("waits for a customer, and a parameter that is not a number chooses none", async () => {
    renderApp("/statements?customer=abc");
    await screen.findByText("Choose a customer to generate a statement");
    expect(screen.queryByRole("button", { name: "PDF" })).toBeNull();
    expect(bridge.count("get_customer")).toBe(0);
  });
});
