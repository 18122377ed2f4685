import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { businessRow, REFERENCE } from "../shell/fakeBridge";
import { pass, startFakeClock } from "../test/clock";
import { bootReply, mountApp } from "../test/mountApp";
import { mockTextPen } from "../test/textPen";

const payment = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  business_id: 1,
  document_id: id,
  date: "2025-02-01",
  amount: 100 * id,
  method: "card",
  reference: null,
  notes: null,
  created_at: "2025-02-01 10:00:00",
  invoice_number: `INV-${id}`,
  currency: "USD",
  customer_name: "Acme",
  customer_id: 1,
  ...extra,
});

describe("the payments page", () => {
  it("draws only the rows in view of a year's payments; the totals and the export cover them all", async () => {
    const written: Record<string, unknown>[] = [];
    const bridge = mountApp("/payments", {
      bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "en-US" })]),
      reference_data: () => REFERENCE,
      list_payments: () => Array.from({ length: 20000 }, (_, i) => payment(i + 1)),
      "plugin:dialog|save": () => "/tmp/p.csv",
      write_text_file: (a) => {
        written.push(a);
        return null;
      },
    });
    await screen.findByText("INV-1");
    expect(document.querySelectorAll('[data-testid="payment-list"] tbody tr:not([aria-hidden])').length).toBeLessThan(60);
    // 100 × (1 + … + 20,000) minor units.
    expect(screen.getByTestId("payment-totals").textContent).toBe("Total: $200,010,000.00");
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(written).toHaveLength(1));
    expect(String(written[0].contents).trimEnd().split("\r\n")).toHaveLength(20001);
    // The screen reads one window of rows; only the export reads them all.
    const reads = bridge.calls.filter((c) => c.cmd === "list_payments").map((c) => c.args);
    expect(reads[0]).toMatchObject({ business_id: 1, window: { offset: 0, count: 100 } });
    expect(reads.slice(0, -1).every((a) => a.window)).toBe(true);
    expect(reads.at(-1)?.window).toBeUndefined();
  });

  it("reads the window of the rows scrolled to, and only that one", async () => {
    const bridge = mountApp("/payments", {
      bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "en-US" })]),
      reference_data: () => REFERENCE,
      list_payments: () => Array.from({ length: 20000 }, (_, i) => payment(i + 1)),
    });
    await screen.findByText("INV-1");
    const main = document.getElementById("main-scroll")!;
    // jsdom lays nothing out: the main area reports the position scrolled to, and the table's body
    // moves up by as much, as in a browser.
    Object.defineProperty(main, "scrollTop", { configurable: true, value: 42 * 12345 });
    const rect = vi.spyOn(HTMLTableSectionElement.prototype, "getBoundingClientRect").mockImplementation(() => new DOMRect(0, -main.scrollTop, 0, 0));
    act(() => {
      main.dispatchEvent(new Event("scroll"));
    });
    await screen.findByText("INV-12346");
    rect.mockRestore();
    const offsets = bridge.calls.filter((c) => c.cmd === "list_payments").map((c) => (c.args.window as { offset: number }).offset);
    expect(offsets[0]).toBe(0);
    expect(new Set(offsets.slice(1))).toEqual(new Set([12300]));
  });

  it("gives the method column the width of the longest method in the language shown, so that none is cut", async () => {
    // Letters of 7 px.
    mockTextPen();
    try {
      mountApp("/payments", {
        bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "pt-BR" })], { active_business_id: 1, ui_language: "pt" }),
        reference_data: () => ({ ...REFERENCE, payment_methods: ["bank_transfer", "card", "cash"] }),
        list_payments: () => [payment(1, { method: "card" })],
      });
      await screen.findByText("Cartão");
      const widths = [...document.querySelectorAll<HTMLElement>('[data-testid="payment-list"] col')].map((c) => c.style.width);
      // "Transferência bancária": 22 letters, though no row holds it, and the cell's padding.
      expect(widths[3]).toBe(`${22 * 7 + 25}px`);
      // The customer and the reference share what remains.
      expect([widths[1], widths[4]]).toEqual(["", ""]);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it("refuses a year past four digits in place and keeps listing the last period it could ask for", async () => {
    const bridge = mountApp("/payments", { list_payments: () => [payment(1)] });
    await screen.findByText("INV-1");
    const asked = () => bridge.calls.filter((c) => c.cmd === "list_payments").map((c) => c.args.to);
    const to = screen.getByLabelText("To") as HTMLInputElement;
    const before = to.value;
    startFakeClock();
    fireEvent.change(to, { target: { value: "12026-12-17" } });
    await pass(1000);
    expect(screen.getByRole("alert").textContent).toBe("Enter a year from 1000 to 9999");
    expect(to.getAttribute("aria-invalid")).toBe("true");
    expect(asked()).not.toContain("12026-12-17");
    expect(screen.getByText("INV-1")).toBeTruthy();
    vi.useRealTimers();

    fireEvent.change(to, { target: { value: "2026-06-30" } });
    await waitFor(() => expect(asked().at(-1)).toBe("2026-06-30"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(asked()[0]).toBe(before);
  });
});
