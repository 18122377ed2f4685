import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import { FIRST_READ_WAIT_MS } from "../shell/app";
import { setCurrencyExponents } from "../shell/format";
import { businessRow, REFERENCE } from "../shell/fakeBridge";
import { pass, startFakeClock } from "../test/clock";
import { bootReply, mountApp } from "../test/mountApp";
import type { DocumentRow } from "../documents/types";
import { chartData, shortMonth, type DashboardReply } from "./dashboardModel";

beforeEach(async () => {
  await changeLanguage("en");
  setCurrencyExponents(REFERENCE.currencies);
});

describe("the chart's months", () => {
  it("keeps the reply's order and amounts and names each month in the locale's short form", () => {
    const monthly = [
      { month: "2024-12", invoiced: 100, received: 0, expenses: 7 },
      { month: "2025-01", invoiced: 0, received: 250, expenses: 0 },
    ];
    expect(chartData(monthly, "en-US")).toEqual([
      { label: "Dec", invoiced: 100, received: 0, expenses: 7 },
      { label: "Jan", invoiced: 0, received: 250, expenses: 0 },
    ]);
    expect(chartData(monthly, "de-DE")[0].label).toMatch(/^Dez/);
  });

  it("leaves a label that is no month as it came", () => {
    expect(shortMonth("2025-13x", "en-US")).toBe("2025-13x");
  });
});

const months = Array.from({ length: 12 }, (_, i) => ({ month: `2025-${String(i + 1).padStart(2, "0")}`, invoiced: 0, received: 0, expenses: 0 }));

function reply(extra: Partial<DashboardReply> = {}): DashboardReply {
  return {
    currency: "EUR",
    currencies: ["EUR"],
    received_month: 0,
    received_year: 0,
    invoiced_month: 0,
    outstanding: 0,
    overdue: 0,
    overdue_count: 0,
    draft_count: 0,
    open_quotes: 0,
    expenses_month: 0,
    monthly: months,
    top_customers: [],
    recent: [],
    overdue_list: [],
    recurring_upcoming: [],
    ...extra,
  };
}

const doc = (id: number, extra: Record<string, unknown> = {}) =>
  ({
    id,
    kind: "invoice",
    number: `INV-${id}`,
    status: "sent",
    customer_id: 3,
    customer_name: "Acme",
    issue_date: "2025-01-10",
    currency: "EUR",
    total: 10000,
    balance: 10000,
    display_status: "overdue",
    overdue_days: 12,
    ...extra,
  }) as unknown as DocumentRow;

describe("the dashboard", () => {
  const mount = (dashboard: (args: Record<string, unknown>) => unknown) =>
    mountApp("/", { bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "en-US" })]), dashboard });

  it("shows a new business its zero figures and the first steps, without chart, lists or currency choice", async () => {
    const bridge = mount(() => reply());
    await screen.findByText("Create your first invoice");
    expect(bridge.calls.find((c) => c.cmd === "dashboard")!.args).toEqual({ business_id: 1, currency: "EUR" });
    expect(screen.getAllByText("€0.00").length).toBe(4);
    expect(screen.getByText("Overdue").nextElementSibling!.className).not.toContain("text-danger");
    expect(screen.queryByTestId("monthly-chart")).toBeNull();
    expect(screen.queryByTestId("dashboard-currency")).toBeNull();
  });

  it("offers the documents' currencies and asks again in the one chosen; other currencies keep their own", async () => {
    const bridge = mount((args) =>
      reply({
        currency: args.currency as string,
        currencies: ["EUR", "USD"],
        overdue: args.currency === "USD" ? 2500 : 0,
        overdue_count: 2,
        recent: [doc(1)],
        overdue_list: [doc(1), doc(2, { currency: "USD", balance: 2500, overdue_days: 3 })],
        recurring_upcoming: [{ id: 5, name: "Hosting", customer_name: "Acme", next_date: null } as never],
      }),
    );
    const select = (await screen.findByTestId("dashboard-currency")) as HTMLSelectElement;
    expect(select.value).toBe("EUR");
    const overdue = within(screen.getByTestId("overdue-list"));
    expect(overdue.getByText("3 days overdue")).toBeTruthy();
    expect(overdue.getByText("$25.00")).toBeTruthy();
    expect(within(screen.getByTestId("upcoming-recurring")).getByText("—")).toBeTruthy();

    fireEvent.change(select, { target: { value: "USD" } });
    await waitFor(() => expect(bridge.calls.at(-1)!.args).toEqual({ business_id: 1, currency: "USD" }));
    const card = (await screen.findByText("2 invoices")).parentElement!;
    await waitFor(() => expect(within(card).getByText("$25.00").className).toContain("text-danger"));
  });

  it("shows a failed query's text, not an endless spinner", async () => {
    mount(() => {
      throw "database error: database is locked";
    });
    await waitFor(() => expect(screen.getAllByText("database error: database is locked").length).toBe(2));
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("the dashboard as the page starts", () => {
  /** Whether the dashboard was already there in the first change of the page that showed the frame. */
  function firstFrameHasDashboard(): Promise<boolean> {
    return new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!document.querySelector('[data-testid="business-switcher"]')) return;
        observer.disconnect();
        resolve(document.querySelector('[data-testid="dashboard"]') !== null);
      });
      observer.observe(document.body, { subtree: true, childList: true });
    });
  }
  const start = (hash: string, dashboard: (args: Record<string, unknown>) => unknown) =>
    mountApp(hash, { bootstrap: () => bootReply([businessRow(1, "Alpha", { locale: "en-US" })]), dashboard });

  it("asks for the figures with the start-up data, once, and draws the frame with them", async () => {
    // The answer's age is the test's clock: a slow start does not make it stale before the screen
    // takes it, which would ask a second time.
    startFakeClock();
    const framed: boolean[] = [];
    const firstFrame = firstFrameHasDashboard();
    const bridge = start("/", () => {
      framed.push(document.querySelector('[data-testid="business-switcher"]') !== null);
      return reply({ outstanding: 4200, recent: [doc(1)] });
    });
    expect(await firstFrame).toBe(true);
    expect(framed).toEqual([false]);
    expect(screen.getByText("€42.00")).toBeTruthy();
    expect(bridge.count("dashboard")).toBe(1);
  });

  it("draws the frame without waiting long for figures that do not come", async () => {
    // The page's own clock only: a slow machine must not count as the wait.
    startFakeClock();
    start("/", () => new Promise(() => {}));
    await pass(FIRST_READ_WAIT_MS);
    expect(screen.getByTestId("business-switcher")).toBeTruthy();
    expect(screen.getByRole("status")).toBeTruthy();
    expect(screen.queryByTestId("dashboard")).toBeNull();
  });

  it("does not ask for the figures when the page starts on another screen", async () => {
    const bridge = start("/items", () => reply());
    await screen.findByTestId("business-switcher");
    expect(bridge.count("dashboard")).toBe(0);
  });
});
