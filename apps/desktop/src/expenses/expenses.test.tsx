import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeLanguage } from "../i18n";
import { setCurrencyExponents } from "../shell/format";
import { businessRow, REFERENCE } from "../shell/fakeBridge";
import { bootReply, mountApp } from "../test/mountApp";
import { expenseForm, expenseInput, expensesCsv, fileNameOf, type ExpenseRow } from "./expensesModel";

beforeEach(async () => {
  await changeLanguage("en");
  setCurrencyExponents(REFERENCE.currencies);
});
afterEach(() => vi.useRealTimers());

const row = (extra: Partial<ExpenseRow> = {}): ExpenseRow => ({
  id: 1,
  business_id: 1,
  date: "2025-03-04",
  category_id: 4,
  vendor: "Rail Co",
  description: "Ticket",
  amount: 1234,
  tax_amount: 206,
  currency: "EUR",
  payment_method: "card",
  reference: "R-1",
  customer_id: null,
  receipt_path: "receipts/1-1.pdf",
  notes: null,
  created_at: "2025-03-04 10:00:00",
  category_name: "Travel",
  customer_name: null,
  ...extra,
});

const CATEGORIES = [
  { id: 4, business_id: 1, name: "Equipment" },
  { id: 2, business_id: 1, name: "Travel" },
];

describe("expense CSV", () => {
  it("writes the stored keys as the header, plain decimals per currency, quoted texts and CRLF lines", () => {
    const csv = expensesCsv([
      row({ vendor: "Smith, Jones", notes: 'say "hi"' }),
      row({ currency: "JPY", amount: 5000, tax_amount: 0, payment_method: null, reference: null, category_name: null, description: null }),
    ]);
    expect(csv).toBe(
      "date,category_name,vendor,description,currency,amount,tax_amount,payment_method,reference,customer_name,notes\r\n" +
        '2025-03-04,Travel,"Smith, Jones",Ticket,EUR,12.34,2.06,card,R-1,,"say ""hi"""\r\n' +
        "2025-03-04,,Rail Co,,JPY,5000,0,,,,\r\n",
    );
  });
});

describe("expense dialog values", () => {
  it("a new expense starts today, in the first category by name, paid by card, in the business's currency", () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 3, 12), toFake: ["Date"] });
    expect(expenseForm(null, CATEGORIES, "EUR")).toMatchObject({ date: "2025-06-03", category_id: "4", payment_method: "card", currency: "EUR", amount: "" });
    expect(expenseForm(null, [], "USD").category_id).toBe("");
  });

  it("an edited expense goes back whole, with amounts in minor units and its receipt and reference kept", () => {
    const form = expenseForm(row({ currency: "JPY", amount: 5000, tax_amount: 455 }), CATEGORIES, "EUR");
    expect(form).toMatchObject({ amount: "5000", tax_amount: "455", category_id: "4", customer_id: "" });
    const input = expenseInput({ ...form, amount: "1.234,5", tax_amount: "", customer_id: "7" });
    expect(input).toMatchObject({ amount: 1235, tax_amount: 0, category_id: 4, customer_id: 7, receipt_path: "receipts/1-1.pdf", reference: "R-1" });
  });

  it.each([
    ["/home/me/Scans/receipt.pdf", "receipt.pdf"],
    ["C:\\Users\\me\\bill.png", "bill.png"],
    ["plain.jpg", "plain.jpg"],
  ])("shows %s as %s", (path, name) => expect(fileNameOf(path)).toBe(name));
});

describe("the expenses page", () => {
  function mount(list: (args: Record<string, unknown>) => unknown) {
    return mountApp("/expenses", {
      bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "en-US" })]),
      reference_data: () => ({ ...REFERENCE, payment_methods: ["bank_transfer", "card", "cash"] }),
      list_expenses: list,
      list_expense_categories: () => CATEGORIES,
      list_customers: () => [{ id: 7, name: "Acme" }],
      save_expense: () => 9,
      "plugin:dialog|open": () => "/home/me/receipt.PDF",
    });
  }

  it("totals each currency in order of first appearance and saves a new expense with its picked receipt", async () => {
    const bridge = mount(() => [row({ currency: "USD", amount: 1000 }), row({ id: 2 }), row({ id: 3, currency: "USD", amount: 1, receipt_path: null })]);
    const totals = await screen.findByTestId("expense-totals");
    await waitFor(() => expect(totals.textContent).toBe("Total: $10.01Total: €12.34"));

    fireEvent.click(screen.getByRole("button", { name: "New expense" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect((document.getElementById("expense-category") as HTMLSelectElement).value).toBe("4"));
    expect((document.getElementById("expense-method") as HTMLSelectElement).value).toBe("card");
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(document.getElementById("expense-amount")!, { target: { value: "0" } });
    expect(save.disabled).toBe(true);
    fireEvent.change(document.getElementById("expense-amount")!, { target: { value: "49,90" } });
    fireEvent.change(document.getElementById("expense-vendor")!, { target: { value: "Paper & Co" } });
    expect(save.disabled).toBe(false);

    fireEvent.click(within(dialog).getByRole("button", { name: "Attach receipt" }));
    expect((await within(dialog).findByTestId("picked-receipt")).textContent).toBe("receipt.PDF");
    expect(within(dialog).getByRole("button", { name: "Replace receipt" })).toBeTruthy();
    fireEvent.click(save);
    await screen.findByText("Expense saved");
    const sent = bridge.calls.find((c) => c.cmd === "save_expense")!.args;
    expect(sent).toMatchObject({ business_id: 1, id: null, receipt_source: "/home/me/receipt.PDF" });
    expect(sent.input).toMatchObject({ amount: 4990, tax_amount: 0, vendor: "Paper & Co", category_id: 4, payment_method: "card", currency: "EUR", customer_id: null });
  });

  it("sends each filter and shows a failed list's text, not an empty period", async () => {
    const bridge = mount((args) => {
      if (args.search === "rail") throw "database error: no such table: expenses";
      return [];
    });
    await screen.findByText("No expenses in this period");
    expect((screen.getByRole("button", { name: "Export" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole("combobox", { name: "Category" }), { target: { value: "2" } });
    await waitFor(() => expect(bridge.calls.at(-1)!.args).toMatchObject({ category_id: 2, search: "" }));
    fireEvent.change(screen.getByPlaceholderText("Search vendor, description…"), { target: { value: "rail" } });
    await waitFor(() => expect(screen.getAllByText("database error: no such table: expenses").length).toBe(2));
    expect(screen.queryByText("No expenses in this period")).toBeNull();
  });
});
