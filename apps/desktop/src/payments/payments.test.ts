import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setCurrencyExponents } from "../shell/format";
import { availableBalance, paymentForm, paymentsCsv, paymentTotals, type PaymentRow } from "./paymentsModel";
import { periodRange, type PeriodPreset } from "../shell/period";

beforeAll(() =>
  setCurrencyExponents([
    { code: "USD", exponent: 2 },
    { code: "EUR", exponent: 2 },
    { code: "JPY", exponent: 0 },
  ]),
);
afterEach(() => vi.useRealTimers());

describe("period presets", () => {
  const feb = new Date(2025, 1, 14);
  it.each<[PeriodPreset, Date, [string, string]]>([
    ["last_quarter", feb, ["2024-10-01", "2024-12-31"]],
    ["this_quarter", feb, ["2025-01-01", "2025-03-31"]],
    ["this_quarter", new Date(2025, 10, 30), ["2025-10-01", "2025-12-31"]],
    ["last_quarter", new Date(2025, 7, 31), ["2025-04-01", "2025-06-30"]],
    ["this_month", feb, ["2025-02-01", "2025-02-28"]],
    ["last_month", new Date(2025, 0, 31), ["2024-12-01", "2024-12-31"]],
    ["this_year", feb, ["2025-01-01", "2025-12-31"]],
    ["last_year", feb, ["2024-01-01", "2024-12-31"]],
  ])("%s on %s", (preset, now, want) => {
    expect(periodRange(preset, now)).toEqual(want);
  });
});

describe("payment dialog values", () => {
  it("a new payment starts at today, the balance due and bank transfer", () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 3, 12) });
    expect(paymentForm({ currency: "USD", balance: 12500 })).toEqual({
      date: "2025-06-03",
      amount: "125.00",
      method: "bank_transfer",
      reference: "",
      notes: "",
    });
    expect(paymentForm({ currency: "USD", balance: -300 }).amount).toBe("0.00");
  });

  it("an edited payment shows its own values and counts its amount as available", () => {
    const payment = { id: 2, document_id: 1, date: "2025-01-02", amount: 4000, method: null, reference: "CHQ 12", notes: null };
    expect(paymentForm({ currency: "USD", balance: 1000 }, payment)).toEqual({
      date: "2025-01-02",
      amount: "40.00",
      method: "",
      reference: "CHQ 12",
      notes: "",
    });
    expect(availableBalance({ balance: 1000 }, payment)).toBe(5000);
    expect(availableBalance({ balance: 1000 })).toBe(1000);
  });
});

const p = (extra: Partial<PaymentRow>): PaymentRow => ({
  id: 1,
  document_id: 1,
  date: "2025-01-01",
  amount: 0,
  method: "cash",
  reference: null,
  notes: null,
  currency: "USD",
  customer_name: "Acme",
  customer_id: 1,
  invoice_number: "INV-1",
  ...extra,
});

describe("payments page figures", () => {
  it("totals per currency in order of first appearance", () => {
    expect(paymentTotals([p({ currency: "JPY", amount: 500 }), p({ amount: 1250 }), p({ currency: "JPY", amount: 20 })])).toEqual([
      { currency: "JPY", total: 520 },
      { currency: "USD", total: 1250 },
    ]);
  });

  it("exports plain decimals of each row's currency and the stored method code", () => {
    expect(paymentsCsv([p({ currency: "JPY", amount: 5000, method: "bank_transfer" }), p({ amount: 1999, notes: "a\nb" })])).toBe(
      "date,customer_name,invoice_number,currency,amount,method,reference,notes\r\n" +
        "2025-01-01,Acme,INV-1,JPY,5000,bank_transfer,,\r\n" +
        '2025-01-01,Acme,INV-1,USD,19.99,cash,,"a\nb"\r\n',
    );
  });
});
