import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { changeLanguage } from "../i18n";
import { setCurrencyExponents, setFormatLocale } from "../shell/format";
import { businessRow, REFERENCE, type FakeBridge, type Handler } from "../shell/fakeBridge";
import { FIRST_READ_WAIT_MS } from "../shell/app";
import { FRESH_MS } from "../shell/query";
import { pass, startFakeClock } from "../test/clock";
import { bootReply, mountApp } from "../test/mountApp";
import { stubBoxWidth } from "../test/boxWidth";
import { mockTextPen } from "../test/textPen";
import { MoneyInput } from "../ui";
import { SEARCH_PAUSE_MS } from "./listModel";

beforeEach(async () => {
  await changeLanguage("en");
  setCurrencyExponents(REFERENCE.currencies);
});

describe("MoneyInput", () => {
  function Harness({ currency, seen }: { currency?: string; seen: string[] }) {
    const [v, setV] = useState("");
    return (
      <MoneyInput
        aria-label="amount"
        value={v}
        currency={currency}
        onChange={(x) => {
          seen.push(x);
          setV(x);
        }}
      />
    );
  }

  it("reports the number while typing and the currency's decimals on leaving", () => {
    const seen: string[] = [];
    render(<Harness currency="USD" seen={seen} />);
    const input = screen.getByLabelText("amount") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "1.234,5" } });
    expect(input.value).toBe("1.234,5");
    expect(seen.at(-1)).toBe("1234.5");
    fireEvent.blur(input);
    expect(input.value).toBe("1234.50");
    expect(seen.at(-1)).toBe("1234.50");
  });

  // locale, currency, typed, shown after leaving, last reported, the message in place
  it.each([
    ["en-US", "JPY", "12", "12", "12", null],
    ["fr-FR", "EUR", "1,859", "1,859", "1.859", null],
    ["fr-FR", "EUR", "12,5", "12,50", "12.50", null],
    ["en-US", "EUR", "1,859", "1859.00", "1859.00", null],
    ["fr-FR", "EUR", "1e30", "1e30", "1e30", "Type a number, such as 1234,50"],
    ["en-US", "USD", "12 dollars", "12 dollars", "12 dollars", "Type a number, such as 1234.50"],
    ["en-US", "JPY", "99999999999999999999", "99999999999999999999", "99999999999999999999", "This number is too large"],
    ["fr-FR", "EUR", "92233720368547758", "92233720368547758", "92233720368547758", "This number is too large"],
  ])("%s %s: %j shows %j when left, reports %j, and says %j", (locale, currency, typed, shown, reported, message) => {
    setFormatLocale(locale);
    const seen: string[] = [];
    render(<Harness currency={currency} seen={seen} />);
    const input = screen.getByLabelText("amount") as HTMLInputElement;
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    expect(input.value).toBe(shown);
    expect(seen.at(-1)).toBe(reported);
    if (message) {
      expect(screen.getByRole("alert").textContent).toBe(message);
      expect(input.getAttribute("aria-invalid")).toBe("true");
    } else {
      expect(screen.queryByRole("alert")).toBeNull();
    }
    setFormatLocale("en-US");
  });

  it("shows a value set from outside with the locale's decimal mark", () => {
    setFormatLocale("fr-FR");
    render(<MoneyInput aria-label="amount" value="125.00" currency="EUR" onChange={() => {}} />);
    expect((screen.getByLabelText("amount") as HTMLInputElement).value).toBe("125,00");
    setFormatLocale("en-US");
  });
});

const byId = (id: string) => waitFor(() => {
  const el = document.getElementById(id);
  if (!el) throw new Error(`#${id} not shown`);
  return el;
});

const REF = { ...REFERENCE, payment_methods: ["bank_transfer", "cash"], document_languages: [{ code: "en", name: "English" }] };

function mount(hash: string, handlers: Record<string, Handler>): FakeBridge {
  return mountApp(hash, { bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "en-US" })]), reference_data: () => REF, ...handlers });
}

const row = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  kind: "invoice",
  number: `INV-${id}`,
  status: "sent",
  customer_id: 1,
  issue_date: "2025-02-01",
  due_date: "2025-03-01",
  valid_until: null,
  reference: null,
  currency: "USD",
  total: 10000,
  tax_total: 0,
  paid_total: 0,
  credited_total: 0,
  customer_name: "Acme",
  customer_company: null,
  display_status: "sent",
  balance: 10000,
  ...extra,
});

/** A `get_document` answer: the list row with these members, plain settings, no lines or money moves. */
const model = (id: number, rowExtra: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  ...row(id, rowExtra),
  price_mode: "exclusive",
  tax_exempt: 0,
  reverse_charge: 0,
  discount_kind: null,
  discount_value: null,
  notes: null,
  terms: null,
  footer: null,
  theme: null,
  language: "en",
  credit_for_id: null,
  lines: [],
  payments: [],
  credits: [],
  activity: [],
  customer: { id: 1, name: "Acme" },
  ...extra,
});

describe("the document lists", () => {
  it("keep search and dates but reset the status when the kind changes", async () => {
    const bridge = mount("/invoices", { list_documents: () => [row(1)] });
    await screen.findByText("INV-1");
    fireEvent.click(screen.getByRole("button", { name: "Overdue" }));
    fireEvent.change(screen.getByPlaceholderText("Search number, customer…"), { target: { value: "INV" } });
    await waitFor(() => expect(bridge.calls.at(-1)?.args.filter).toMatchObject({ kind: "invoice", status: "overdue", search: "INV" }));
    act(() => {
      window.location.hash = "/quotes";
    });
    await waitFor(() => expect(bridge.calls.at(-1)?.args.filter).toMatchObject({ kind: "quote", status: null, search: "INV" }));
    expect(sessionStorage.getItem("tally.lastDocKind")).toBe("quote");
    expect((screen.getByPlaceholderText("Search number, customer…") as HTMLInputElement).value).toBe("INV");
  });

  it("offer the new button in the empty state only without search or status", async () => {
    mount("/invoices", { list_documents: () => [] });
    await screen.findByText("Nothing here yet");
    expect(screen.getAllByRole("button", { name: "New invoice" })).toHaveLength(2);
    fireEvent.change(screen.getByPlaceholderText("Search number, customer…"), { target: { value: "zz" } });
    await screen.findByText("No matches");
    expect(screen.getAllByRole("button", { name: "New invoice" })).toHaveLength(1);
  });

  it("export the loaded rows to the chosen file", async () => {
    const written: Record<string, unknown>[] = [];
    const bridge = mount("/invoices", {
      list_documents: () => [row(1, { display_status: "void" }), row(2)],
      "plugin:dialog|save": () => "/tmp/out.csv",
      write_text_file: (a) => {
        written.push(a);
        return null;
      },
    });
    await screen.findByText("INV-2");
    expect(screen.getByTestId("list-footer").textContent).toBe("Total: $100.00 · Balance: $100.00");
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await screen.findByText("Exported");
    expect(bridge.calls.find((c) => c.cmd === "plugin:dialog|save")?.args).toEqual({ defaultPath: "invoices.csv", filters: [{ name: "CSV", extensions: ["csv"] }] });
    expect(written[0].path).toBe("/tmp/out.csv");
    expect(String(written[0].contents).split("\r\n")[0]).toBe("number,issue_date,due_date,customer_name,reference,currency,tax,total,paid,balance,status");
  });
});

describe("long document lists", () => {
  const many = (n: number, extra: (i: number) => Record<string, unknown> = () => ({})) =>
    Array.from({ length: n }, (_, i) => row(i + 1, { total: 100 * (i + 1), balance: 100 * (i + 1), ...extra(i) }));
  const drawn = () => document.querySelectorAll('[data-testid="document-list"] tbody tr:not([aria-hidden])').length;

  it("draw only the rows in view, while the footer and the export cover every row", async () => {
    const written: Record<string, unknown>[] = [];
    mount("/invoices", {
      list_documents: () => many(3000, (i) => (i % 2 ? { currency: "EUR" } : {})),
      "plugin:dialog|save": () => "/tmp/out.csv",
      write_text_file: (a) => {
        written.push(a);
        return null;
      },
    });
    await screen.findByText("INV-1");
    expect(drawn()).toBeGreaterThan(10);
    expect(drawn()).toBeLessThan(60);
    expect(screen.queryByText("INV-3000")).toBeNull();
    // 100 × (1 + 3 + … + 2,999) minor units in USD, 100 × (2 + 4 + … + 3,000) in EUR.
    expect(screen.getByTestId("list-footer").textContent).toBe(
      "Total: $2,250,000.00 · Balance: $2,250,000.00Total: €2,251,500.00 · Balance: €2,251,500.00",
    );
    expect(screen.queryByTestId("list-cut")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await screen.findByText("Exported");
    expect(String(written[0].contents).trimEnd().split("\r\n")).toHaveLength(3001);
  });

  /** Letters of 7 px, and the box around the list `width` px wide; the function returned tells it another. */
  const measuredList = (width: number) => {
    mockTextPen();
    return stubBoxWidth('[data-testid="document-list"]', width);
  };
  const widths = () => [...document.querySelectorAll<HTMLElement>('[data-testid="document-list"] col')].map((c) => c.style.width);
  const headers = () => [...document.querySelectorAll('[data-testid="document-list"] th')].map((th) => th.textContent);

  it("size the number column to the longest number read, and leave the issue date out of a list too narrow for it", async () => {
    // A list first 2,000 px wide, then 500.
    const resize = measuredList(2000);
    try {
      // 300 rows, the first window read: the rows after it are not read yet.
      mount("/invoices", { list_documents: () => many(300, (i) => ({ number: `RE-2026-${String(i + 1).padStart(4, "0")}` })) });
      await screen.findByText("RE-2026-0001");
      // 12 letters, the cell's 24 px of padding and one to round.
      expect(widths()[0]).toBe(`${12 * 7 + 25}px`);
      expect(headers()).toEqual(["Number", "Customer", "Date", "Due", "Total", "Balance", "Status"]);
      resize(500);
      await waitFor(() => expect(headers()).toEqual(["Number", "Customer", "Due", "Total", "Balance", "Status"]));
      expect(screen.getByText("RE-2026-0001").closest("tr")?.cells).toHaveLength(6);
      expect(widths()).toHaveLength(6);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it("cut a number typed too long for the list, whole in its title, so that the customer keeps its room", async () => {
    const long = "RE-2026-0061-Abschlagsrechnung-2-von-3";
    measuredList(690);
    try {
      mount("/invoices", { list_documents: () => many(3, (i) => ({ number: i === 1 ? long : `RE-2026-000${i + 1}` })) });
      const cell = (await screen.findByText(long)).closest("td")!;
      expect(cell.title).toBe(long);
      expect(cell.className).toContain("truncate");
      // The columns of a width in pixels; the customer's has none and takes what they leave.
      const px = widths().map((w) => Number(/^(\d+)px$/.exec(w)?.[1] ?? 0));
      expect(px[1]).toBe(0);
      expect(px[0]).toBeLessThan(long.length * 7 + 25);
      expect(690 - px.reduce((sum, w) => sum + w, 0)).toBeGreaterThanOrEqual(100);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it("give a row not read yet the height it will have once read, a line taller with a company", async () => {
    // Rows 1, 3, 5, …: a company under the name, in the first window and in those not read yet.
    const bridge = mount("/invoices", { list_documents: () => many(300, (i) => (i % 2 ? { customer_name: "Ann", customer_company: "Firm" } : {})) });
    await screen.findByText("INV-1");
    expect(bridge.calls.filter((c) => c.cmd === "list_documents")).toHaveLength(1);
    const rows = [...document.querySelectorAll<HTMLElement>('[data-testid="document-list"] tbody tr')];
    expect(rows.reduce((sum, tr) => sum + parseFloat(tr.style.height), 0)).toBe(150 * 58 + 150 * 42);
    expect(screen.getByText("INV-2").closest("tr")?.style.height).toBe("58px");
  });

  it("ask for a window, say when the list is cut at its limit, and what the footer sums", async () => {
    const written: Record<string, unknown>[] = [];
    const bridge = mount("/invoices", {
      // 5,001 documents match; the command lists at most its limit.
      list_documents: (a) => many(a.window ? 5001 : Math.min(5001, (a.filter as { limit?: number }).limit ?? 5000)),
      "plugin:dialog|save": () => "/tmp/out.csv",
      write_text_file: (a) => {
        written.push(a);
        return null;
      },
    });
    await screen.findByText("INV-1");
    // The screen asks for a window of the list, not the list.
    expect(bridge.calls.find((c) => c.cmd === "list_documents")?.args).toMatchObject({ window: { offset: 0, count: 100 } });
    expect(screen.getByTestId("list-cut").textContent).toBe(
      "Only the newest 5,000 are listed. Narrow the dates, the status or the search to reach older ones.",
    );
    // The first 5,000 rows: 100 × (1 + … + 5,000).
    expect(screen.getByTestId("list-footer").textContent).toBe("Sums of the 5,000 listedTotal: $12,502,500.00 · Balance: $12,502,500.00");
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await screen.findByText("Exported");
    expect(String(written[0].contents).trimEnd().split("\r\n")).toHaveLength(5001);
  });

  it("drop a search's answer once it has been off screen for five seconds, and keep the unfiltered list's", async () => {
    // Every age here is on the test's clock: a slow machine neither ages the answers nor keeps them.
    startFakeClock();
    const pending: Record<string, (rows: unknown[]) => void> = {};
    const bridge = mount("/invoices", {
      // The first ask of each text is answered at once, a later one waits.
      list_documents: (a) => {
        const search = (a.filter as { search: string }).search;
        const asked = bridge.calls.filter((c) => c.cmd === "list_documents" && (c.args.filter as { search: string }).search === search).length;
        if (asked === 1) return [row(search === "" ? 1 : 7)];
        return new Promise((resolve) => (pending[search] = resolve));
      },
    });
    await pass(FIRST_READ_WAIT_MS);
    expect(screen.getByText("INV-1")).toBeTruthy();
    const field = screen.getByPlaceholderText("Search number, customer…") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "INV" } });
    await pass(SEARCH_PAUSE_MS + 10);
    expect(screen.getByText("INV-7")).toBeTruthy();
    // Off screen for less than five seconds, the answer is kept and shown again without asking.
    fireEvent.change(field, { target: { value: "" } });
    await pass(SEARCH_PAUSE_MS + 10);
    expect(screen.getByText("INV-1")).toBeTruthy();
    fireEvent.change(field, { target: { value: "INV" } });
    await pass(SEARCH_PAUSE_MS + 10);
    expect(screen.getByText("INV-7")).toBeTruthy();
    expect(pending.INV).toBeUndefined();
    fireEvent.change(field, { target: { value: "" } });
    await pass(SEARCH_PAUSE_MS + FRESH_MS + 100);
    expect(screen.getByText("INV-1")).toBeTruthy();
    // Typed again, "INV" is asked afresh and the old answer is not shown meanwhile: it is gone.
    fireEvent.change(field, { target: { value: "INV" } });
    await pass(SEARCH_PAUSE_MS + 10);
    expect(pending.INV).toBeDefined();
    expect(screen.getByText("INV-1")).toBeTruthy();
    expect(screen.queryByText("INV-7")).toBeNull();
    act(() => pending.INV([row(8)]));
    await pass(10);
    expect(screen.getByText("INV-8")).toBeTruthy();
    // The unfiltered list's answer is still there to show at once while it is asked again.
    fireEvent.change(field, { target: { value: "" } });
    await pass(SEARCH_PAUSE_MS + 10);
    expect(pending[""]).toBeDefined();
    expect(screen.getByText("INV-1")).toBeTruthy();
  });

  it("a list that ends at exactly the limit is not called cut", async () => {
    mount("/invoices", { list_documents: () => many(5000) });
    await screen.findByText("INV-1");
    expect(screen.queryByTestId("list-cut")).toBeNull();
    expect(screen.getByTestId("list-footer").textContent).not.toContain("Sums of");
  });

  it("ask once typing pauses, and keep the last rows on screen until the new answer is in", async () => {
    let answer: (rows: unknown[]) => void = () => {};
    const bridge = mount("/invoices", {
      list_documents: (a) => {
        const search = (a.filter as { search: string }).search;
        if (search === "") return [row(1)];
        return new Promise((resolve) => (answer = resolve));
      },
    });
    await screen.findByText("INV-1");
    const field = screen.getByPlaceholderText("Search number, customer…") as HTMLInputElement;
    for (const text of ["I", "IN", "INV"]) fireEvent.change(field, { target: { value: text } });
    expect(field.value).toBe("INV");  // the field shows every key at once
    await waitFor(() => expect(bridge.calls.at(-1)?.args.filter).toMatchObject({ search: "INV" }));
    const searches = bridge.calls.filter((c) => c.cmd === "list_documents").map((c) => (c.args.filter as { search: string }).search);
    expect(searches).toEqual(["", "INV"]);
    // While the answer for "INV" is out, the previous rows stay, with a busy mark instead of a spinner block.
    expect(screen.getByText("INV-1")).toBeTruthy();
    expect(document.querySelector('[aria-busy="true"] svg')).not.toBeNull();
    // Rows that are not the new search's answer are not exported as if they were.
    expect(screen.getByRole("button", { name: "Export" })).toHaveProperty("disabled", true);
    act(() => answer([row(7)]));
    await screen.findByText("INV-7");
    expect(screen.queryByText("INV-1")).toBeNull();
    expect(screen.getByRole("button", { name: "Export" })).toHaveProperty("disabled", false);
  });
});

describe("the editor", () => {
  const defaults = () => ({
    issue_date: "2025-03-01",
    due_date: "2025-03-31",
    valid_until: null,
    number: "INV-0001",
    currency: "EUR",
    language: "en",
    price_mode: "exclusive",
    tax_exempt: false,
    notes: null,
    terms: null,
    default_tax_ids: ["5"],
  });
  const calc = () => ({ currency: "EUR", exponent: 2, tax_inclusive: false, lines: [], subtotal: 0, line_discount_total: 0, discount: 0, taxable_total: 0, tax_breakdown: [], tax_total: 0, total: 4200 });

  it("calculates once, 120 ms after the last change", async () => {
    const bridge = mount("/documents/new?kind=invoice", {
      document_defaults: defaults,
      list_taxes: () => [{ id: 5, name: "VAT", rate: "20", compound: 0 }],
      list_customers: () => [],
      list_items: () => [],
      calc_document: calc,
    });
    const price = await screen.findByLabelText("Price");
    await waitFor(() => expect(bridge.count("calc_document")).toBeGreaterThan(0));
    const before = bridge.count("calc_document");
    vi.useFakeTimers();
    try {
      for (const v of ["1", "12", "125"]) fireEvent.change(price, { target: { value: v } });
      await act(async () => vi.advanceTimersByTime(100));
      expect(bridge.count("calc_document")).toBe(before);
      await act(async () => vi.advanceTimersByTime(30));
      expect(bridge.count("calc_document")).toBe(before + 1);
    } finally {
      vi.useRealTimers();
    }
    const input = bridge.calls.filter((c) => c.cmd === "calc_document").at(-1)!.args.input as Record<string, unknown>;
    expect(input.lines).toEqual([{ item_id: null, name: "", description: "", quantity: "1", unit: "", unit_price: "125", discount: null, tax_ids: ["5"] }]);
    await screen.findByTestId("sticky-total");
  });

  it("refuses to save without a customer and sends nothing", async () => {
    const bridge = mount("/documents/new", {
      document_defaults: defaults,
      list_taxes: () => [],
      list_customers: () => [],
      list_items: () => [],
      calc_document: calc,
    });
    const draft = await screen.findByRole("button", { name: "Save draft" });
    expect(draft).toHaveProperty("disabled", true);
    expect(bridge.count("save_document")).toBe(0);
  });

  const edited = () =>
    model(9, { status: "sent", number: "INV-9" }, { discount_kind: "percent", discount_value: "10", lines: [{ id: 1, name: "Work", quantity: "2", unit_price: "50", tax_ids: [] }] });
  const acme = { id: 1, name: "Acme", company: null, email: null, currency: "USD", language: "en", tax_exempt: 0, payment_terms_days: null };

  it("offers the next number only from fresh defaults, and never puts defaults into an edited document", async () => {
    let next = 1;
    const bridge = mount("/documents/new?kind=invoice", {
      document_defaults: () => ({ ...defaults(), number: `INV-000${next}` }),
      list_taxes: () => [],
      list_customers: () => [acme],
      list_items: () => [],
      calc_document: calc,
      get_document: edited,
      preview_document: () => [],
    });
    expect(((await byId("doc-number")) as HTMLInputElement).value).toBe("INV-0001");
    act(() => {
      window.location.hash = "/documents/9";
    });
    await screen.findByText("Print");
    // The recurring job numbered an invoice meanwhile: the cached defaults still say INV-0001.
    next = 2;
    await act(async () => bridge.emit("data-changed", "recurring"));
    act(() => {
      window.location.hash = "/documents/new?kind=invoice";
    });
    await screen.findByDisplayValue("INV-0002");
    act(() => {
      window.location.hash = "/documents/9/edit";
    });
    await screen.findByText("Edit invoice INV-9");
    await waitFor(() => expect((document.getElementById("doc-number") as HTMLInputElement).value).toBe("INV-9"));
    expect(screen.getByDisplayValue("Work")).toBeTruthy();
  });

  it("saves an edited document with its stored status kept and opens its page", async () => {
    const doc = edited();
    const bridge = mount("/documents/9/edit", {
      get_document: () => doc,
      list_taxes: () => [],
      list_customers: () => [acme],
      list_items: () => [],
      calc_document: calc,
      save_document: () => 9,
      preview_document: () => [],
    });
    expect(await screen.findByText("Edit invoice INV-9")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Save draft" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(bridge.count("save_document")).toBe(1));
    const args = bridge.calls.find((c) => c.cmd === "save_document")!.args;
    expect(args.id).toBe(9);
    expect(args.input).toMatchObject({ status: null, customer_id: 1, discount: { kind: "percent", value: "10" }, due_date: "2025-03-01" });
    await waitFor(() => expect(window.location.hash).toBe("#/documents/9"));
    await screen.findByText("Invoice saved");
  });
});

describe("the payment dialog", () => {
  const doc = (extra: Record<string, unknown>) => model(3, { currency: "EUR", balance: 12500, total: 12500 }, { updated_at: "2025-01-01 00:00:00", ...extra });

  it("records a typed amount in minor units", async () => {
    const bridge = mount("/documents/3", { get_document: () => doc({}), preview_document: () => [], add_payment: () => 1 });
    fireEvent.click(await screen.findByRole("button", { name: "Record payment" }));
    const amount = (await byId("payment-amount")) as HTMLInputElement;
    expect(amount.value).toBe("125.00");
    fireEvent.change(amount, { target: { value: "1.234,50" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(bridge.count("add_payment")).toBe(1));
    expect(bridge.calls.find((c) => c.cmd === "add_payment")!.args).toMatchObject({ business_id: 1, document_id: 3, input: { amount: 123450, method: "bank_transfer" } });
    await screen.findByText("Payment recorded");
  });

  it("shows the balance available to an edited payment and deletes at the first click", async () => {
    const payment = { id: 7, document_id: 3, date: "2025-01-05", amount: 4000, method: "cash", reference: null, notes: null };
    const bridge = mount("/documents/3", { get_document: () => doc({ balance: 1000, payments: [payment], paid_total: 4000 }), preview_document: () => [], delete_payment: () => null });
    const card = await screen.findByTestId("payments-card");
    fireEvent.click(card.querySelector("button")!);
    await screen.findByText(/Balance due: €50.00/);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(bridge.count("delete_payment")).toBe(1));
    await screen.findByText("Payment deleted");
  });
});

describe("the apply-credit dialog", () => {
  // An open credit note of 30.00 written for invoice 12, as get_document answers it.
  const creditNote = () =>
    model(20, { kind: "credit_note", number: "CN-1", display_status: "open", balance: 3000, total: 3000 }, { credit_for_id: 12, updated_at: "x" });

  it("starts on the credited invoice with the smaller balance", async () => {
    const note = creditNote();
    const bridge = mount("/documents/20", {
      get_document: () => note,
      preview_document: () => [],
      list_documents: () => [row(11, { balance: 9000 }), row(12, { balance: 2000 }), row(13, { currency: "EUR" })],
      apply_credit: () => null,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Apply credit" }));
    const amount = (await byId("credit-amount")) as HTMLInputElement;
    await waitFor(() => expect(amount.value).toBe("20.00"));
    expect((document.getElementById("credit-invoice") as HTMLSelectElement).value).toBe("12");
    expect(screen.getAllByRole("option")).toHaveLength(2);
    fireEvent.click(screen.getAllByRole("button", { name: "Apply credit" }).at(-1)!);
    await waitFor(() => expect(bridge.count("apply_credit")).toBe(1));
    expect(bridge.calls.find((c) => c.cmd === "apply_credit")!.args).toEqual({ business_id: 1, credit_note_id: 20, invoice_id: 12, amount: 2000 });
  });

  it("opened again, takes the amount from the freshly listed balance, not the cached one", async () => {
    let invoiceBalance = 2000;
    let answerListing = () => {};
    const note = creditNote();
    const bridge = mount("/documents/20", {
      get_document: () => note,
      preview_document: () => [],
      open_document_pdf: () => null,
      // Listings after the first wait until the test lets them answer, so the cached list shows first.
      list_documents: () => {
        const rows = [row(12, { balance: invoiceBalance })];
        return bridge.count("list_documents") > 1 ? new Promise((resolve) => (answerListing = () => resolve(rows))) : rows;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Apply credit" }));
    await waitFor(() => expect(((document.getElementById("credit-amount") as HTMLInputElement | null)?.value)).toBe("20.00"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(document.getElementById("credit-amount")).toBeNull());
    // A payment on the invoice meanwhile; any action of the page marks every cached list stale.
    invoiceBalance = 500;
    fireEvent.click(screen.getByRole("button", { name: "Print" }));
    await waitFor(() => expect(bridge.count("open_document_pdf")).toBe(1));
    fireEvent.click(await screen.findByRole("button", { name: "Apply credit" }));
    await waitFor(() => expect(bridge.count("list_documents")).toBe(2));
    // Nothing can be applied from the cached figures while the fresh ones are on their way.
    expect(screen.getAllByRole("button", { name: "Apply credit" }).at(-1)).toHaveProperty("disabled", true);
    act(() => answerListing());
    await screen.findByText(/INV-12 — \$5\.00/);
    await waitFor(() => expect((document.getElementById("credit-amount") as HTMLInputElement).value).toBe("5.00"));
  });
});
