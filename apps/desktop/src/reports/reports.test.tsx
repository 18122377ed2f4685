import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeLanguage, translate } from "../i18n";
import { setCurrencyExponents } from "../shell/format";
import { businessRow, REFERENCE } from "../shell/fakeBridge";
import { stubBoxWidth } from "../test/boxWidth";
import { bootReply, mountApp } from "../test/mountApp";
import { mockTextPen } from "../test/textPen";
import { reportCsv, reportFileName, reportRows, rowTarget, type ReportKind } from "./reportsModel";

beforeEach(async () => {
  await changeLanguage("en");
  setCurrencyExponents(REFERENCE.currencies);
});
afterEach(() => vi.useRealTimers());

describe("report CSV", () => {
  it.each<[ReportKind, Record<string, unknown>[], string]>([
    [
      "tax_summary",
      [
        { currency: "EUR", name: "IVA", rate: "21.00", taxable: 123456, tax: 25926 },
        { currency: "JPY", name: "Consumption", rate: "10", taxable: 5000, tax: 500 },
      ],
      "Tax,Rate %,Taxable amount,Tax,currency\r\nIVA,21.00,1234.56,259.26,EUR\r\nConsumption,10,5000,500,JPY\r\n",
    ],
    [
      // The only kind with a currency column of its own: no extra one, and a loss keeps its sign.
      "profit_loss",
      [{ currency: "USD", income: 1000, expenses: 2505, profit: -1505 }],
      "Currency,Net sales,Expenses,Profit\r\nUSD,10.00,25.05,-15.05\r\n",
    ],
    [
      "aging",
      [{ customer_id: 4, customer_name: "Smith, Jones", currency: "USD", current: 5, d90_plus: 100, total: 105 }],
      'Customer,Not yet due,1–30,31–60,61–90,90+,Total,currency\r\n"Smith, Jones",0.05,0.00,0.00,0.00,1.00,1.05,USD\r\n',
    ],
    [
      "payments",
      [{ date: "2025-03-02", customer_name: 'The "Best" Co', invoice_number: "INV-7", method: "bank_transfer", amount: 990, currency: "JPY" }],
      'Date,Customer,Invoice,Method,Amount,currency\r\n2025-03-02,"The ""Best"" Co",INV-7,bank_transfer,990,JPY\r\n',
    ],
    [
      "sales_by_item",
      [{ name: "Line\nbreak", quantity: "3.5", lines: 2, amount: 700, currency: "EUR" }],
      'Item,Qty,Lines,Net,currency\r\n"Line\nbreak",3.5,2,7.00,EUR\r\n',
    ],
  ])("%s", (kind, rows, want) => {
    expect(reportCsv(kind, rows, translate)).toBe(want);
  });

  it("heads the columns in the interface language but keeps the currency column's name", async () => {
    await changeLanguage("de");
    const csv = reportCsv("expenses_by_category", [{ category: "Travel", count: 2, tax: 0, amount: 1, currency: "EUR" }], translate);
    expect(csv.split("\r\n")[0]).toBe("Kategorie,Anzahl,Steuerbetrag,Betrag,currency");
    expect(csv.split("\r\n")[1]).toBe("Travel,2,0.00,0.01,EUR");
  });

  it("names the file after the kind and the period", () => {
    expect(reportFileName("tax_summary", "2025-01-01", "2025-12-31")).toBe("tax_summary_2025-01-01_2025-12-31.csv");
  });
});

describe("report rows", () => {
  it("takes the tax summary's rows and any other report's array", () => {
    expect(reportRows("tax_summary", { rows: [{ a: 1 }], totals: [] })).toEqual([{ a: 1 }]);
    expect(reportRows("tax_summary", [])).toEqual([]);
    expect(reportRows("aging", [{ a: 1 }])).toEqual([{ a: 1 }]);
    expect(reportRows("aging", { rows: [] })).toEqual([]);
  });

  it.each<[ReportKind, Record<string, unknown>, string | null]>([
    ["sales_by_customer", { customer_id: 3 }, "/customers/3"],
    ["payments", { customer_id: 3, document_id: 9 }, "/documents/9"],
    ["aging", { customer_id: 0, document_id: 9 }, "/documents/9"],
    ["sales_by_item", { name: "x" }, null],
  ])("a %s row leads to its customer, else its document", (kind, row, want) => {
    expect(rowTarget(kind, row)).toBe(want);
  });
});

describe("the reports page", () => {
  const mount = (report: (args: Record<string, unknown>) => unknown, extra = {}) =>
    mountApp("/reports", { bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "en-US" })]), report, ...extra });

  it("opens on this year's tax summary with its totals, and exports its rows", async () => {
    vi.useFakeTimers({ now: new Date(2025, 6, 4, 12), toFake: ["Date"] });
    const bridge = mount(() => ({
      from: "2025-01-01",
      to: "2025-12-31",
      rows: [{ currency: "EUR", name: "IVA", rate: "21.00", taxable: 10000, tax: 2100 }],
      totals: [{ currency: "EUR", net: 10000, tax: 2100, gross: 12100, documents: 1 }],
    }));
    bridge.handlers["plugin:dialog|save"] = () => "/tmp/t.csv";
    bridge.handlers.write_text_file = () => null;
    const table = await screen.findByTestId("report-table");
    expect(bridge.calls.find((c) => c.cmd === "report")!.args).toEqual({ business_id: 1, kind: "tax_summary", from: "2025-01-01", to: "2025-12-31" });
    // A rate stored as 21.00 shows as 21.
    expect(within(table).getByText("21")).toBeTruthy();
    expect(within(screen.getByTestId("tax-totals")).getByText("€121.00")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    await screen.findByText("Exported");
    expect(bridge.calls.find((c) => c.cmd === "plugin:dialog|save")!.args.defaultPath).toBe("tax_summary_2025-01-01_2025-12-31.csv");
    expect(bridge.calls.find((c) => c.cmd === "write_text_file")!.args).toEqual({
      path: "/tmp/t.csv",
      contents: "Tax,Rate %,Taxable amount,Tax,currency\r\nIVA,21.00,100.00,21.00,EUR\r\n",
    });
  });

  it("hides the period for aging and shows this year's preset again after it, keeping the period", async () => {
    vi.useFakeTimers({ now: new Date(2025, 1, 14, 12), toFake: ["Date"] });
    const bridge = mount(() => []);
    await screen.findByText("No data for this period");
    expect((screen.getByRole("button", { name: "Export CSV" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(document.getElementById("report-period")!, { target: { value: "last_quarter" } });
    await waitFor(() => expect(bridge.calls.at(-1)!.args).toMatchObject({ from: "2024-10-01", to: "2024-12-31" }));

    fireEvent.click(screen.getByRole("button", { name: "Receivables aging" }));
    await waitFor(() => expect(bridge.calls.at(-1)!.args).toMatchObject({ kind: "aging", from: "2024-10-01" }));
    expect(document.getElementById("report-period")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Profit & loss" }));
    await waitFor(() => expect(bridge.calls.at(-1)!.args).toMatchObject({ kind: "profit_loss", from: "2024-10-01", to: "2024-12-31" }));
    expect((document.getElementById("report-period") as HTMLSelectElement).value).toBe("this_year");
  });

  it("shows a loss in red, and a failed report's text instead of an empty period", async () => {
    const bridge = mount((args) => {
      if (args.kind === "profit_loss")
        return [
          { currency: "USD", income: 0, expenses: 500, profit: -500 },
          { currency: "EUR", income: 0, expenses: 0, profit: 0 },
        ];
      throw "database error: disk I/O error";
    });
    // Once where the table would be, once in the error toast.
    await waitFor(() => expect(screen.getAllByText("database error: disk I/O error").length).toBe(2));
    expect(screen.queryByText("No data for this period")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Profit & loss" }));
    const loss = await screen.findByText("-$5.00");
    expect(loss.className).toContain("text-danger");
    for (const zero of screen.getAllByText("€0.00")) expect(zero.className).not.toContain("text-danger");
    expect(bridge.count("report")).toBe(2);
  });

  // Letters of 7 px: each amount, such as $1,469,135.79, is a column of 116 px, 696 for the six,
  // 624 in compact cells. In 690 px they fit only compact; in 700 px whole, leaving the name 4 px.
  it.each([690, 700])("puts each customer of aging on a line above its amounts where seven-digit sums leave the name too little room (%i px)", async (box) => {
    mockTextPen();
    stubBoxWidth('[data-testid="report-table"]', box);
    try {
      const name = "Maximiliane Josefine von Hohenzollern-Sigmaringen";
      const sums = { current: 146913579, d1_30: 146913579, d31_60: 146913579, d61_90: 146913579, d90_plus: 146913579, total: 734567895 };
      mount((args) => (args.kind === "aging" ? [{ customer_id: 4, customer_name: name, currency: "USD", ...sums }] : []));
      await screen.findByText("No data for this period");
      fireEvent.click(screen.getByRole("button", { name: "Receivables aging" }));
      const table = await screen.findByTestId("report-table");
      const headers = () => [...table.querySelectorAll("th")].map((th) => th.textContent);
      await waitFor(() => expect(headers()).toEqual(["Not yet due", "1–30", "31–60", "61–90", "90+", "Total"]));
      // The name over the row's whole width, cut where it must, whole in its title; a click on it
      // opens the customer.
      const line = within(table).getByTitle(name);
      expect(line.closest("td")?.colSpan).toBe(6);
      fireEvent.click(line);
      await waitFor(() => expect(window.location.hash).toBe("#/customers/4"));
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it("puts the list of reports above the card where aging's amounts do not fit beside it, and keeps it there for the next report", async () => {
    // Six amounts of 116 px, 624 compact, beside a list of at most 236 px with its gap.
    mockTextPen();
    const resize = stubBoxWidth('nav[aria-label="Reports"]', 900);
    try {
      const sums = { current: 146913579, d1_30: 146913579, d31_60: 146913579, d61_90: 146913579, d90_plus: 146913579, total: 734567895 };
      mount((args) => (args.kind === "aging" ? [{ customer_id: 4, customer_name: "Acme", currency: "USD", ...sums }] : []));
      await screen.findByText("No data for this period");
      const row = () => screen.getByRole("navigation", { name: "Reports" }).parentElement!;
      fireEvent.click(screen.getByRole("button", { name: "Receivables aging" }));
      await screen.findByTestId("report-table");
      expect(row().className).toContain("lg:flex-row");
      resize(800);
      await waitFor(() => expect(row().className).not.toContain("lg:flex-row"));
      fireEvent.click(screen.getByRole("button", { name: "Profit & loss" }));
      await screen.findByText("No data for this period");
      expect(row().className).not.toContain("lg:flex-row");
      // A wider page tries beside again.
      resize(900);
      await waitFor(() => expect(row().className).toContain("lg:flex-row"));
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it("keeps aging's customer column where the amounts leave it room", async () => {
    mockTextPen();
    stubBoxWidth('[data-testid="report-table"]', 900);
    try {
      mount((args) => (args.kind === "aging" ? [{ customer_id: 4, customer_name: "Acme", currency: "USD", current: 146913579, total: 146913579 }] : []));
      await screen.findByText("No data for this period");
      fireEvent.click(screen.getByRole("button", { name: "Receivables aging" }));
      const table = await screen.findByTestId("report-table");
      expect([...table.querySelectorAll("th")].map((th) => th.textContent)).toEqual(["Customer", "Not yet due", "1–30", "31–60", "61–90", "90+", "Total"]);
      expect(within(table).getByText("Acme").closest("tr")?.cells).toHaveLength(7);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it("renders a long report in steps as it is scrolled, and exports every row", async () => {
    // Each observer stands for one look at the marker after the last rendered row.
    const looks: Array<() => void> = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private report: (entries: { isIntersecting: boolean }[]) => void) {}
        observe() {
          looks.push(() => this.report([{ isIntersecting: true }]));
        }
        disconnect() {}
      },
    );
    try {
      const payments = Array.from({ length: 250 }, (_, i) => ({ id: i + 1, date: "2025-03-02", customer_name: `C${i}`, invoice_number: `INV-${i}`, method: "cash", amount: 100, currency: "USD" }));
      const bridge = mount((args) => (args.kind === "payments" ? payments : []));
      bridge.handlers["plugin:dialog|save"] = () => "/tmp/p.csv";
      bridge.handlers.write_text_file = () => null;
      await screen.findByText("No data for this period");
      fireEvent.click(screen.getByRole("button", { name: "Payments received" }));
      const table = await screen.findByTestId("report-table");
      const rendered = () => table.querySelectorAll("tbody tr:not([aria-hidden])").length;
      expect(rendered()).toBe(100);
      for (const want of [200, 250]) {
        await waitFor(() => expect(looks.length).toBeGreaterThan(0));
        act(() => looks.splice(0).forEach((look) => look()));
        await waitFor(() => expect(rendered()).toBe(want));
      }
      expect(table.querySelector("tbody tr[aria-hidden]")).toBeNull();

      fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
      await screen.findByText("Exported");
      const csv = bridge.calls.find((c) => c.cmd === "write_text_file")!.args.contents as string;
      expect(csv.split("\r\n").length).toBe(252);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
