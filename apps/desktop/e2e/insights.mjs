// The walk of a new user through expenses, the dashboard and the reports: three expenses (one
// with a receipt, opened again), two invoices and a payment, the dashboard and its chart in light
// and dark, each report with one figure checked, and the tax summary exported.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { api, appearance, createBusiness, expectText, go } from "./shared-steps.mjs";

export const options = { artifacts: "insights", viewport: { width: 1360, height: 900 }, fullPage: true };

/** What the test opener was asked to open so far. */
async function opened(bridge) {
  const r = await fetch(`${bridge.url}/test/opened`, { headers: { "X-Tallyvane-Key": bridge.key } });
  return r.json();
}

const pad = (n) => String(n).padStart(2, "0");
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const now = new Date();
const today = dateText(now);
const year = now.getFullYear();
const daysFromNow = (n) => dateText(new Date(now.getFullYear(), now.getMonth(), now.getDate() + n));
// The overdue invoice: issued this year (at most 40 days back), due yesterday.
const olderIssue = daysFromNow(-40) < `${year}-01-01` ? `${year}-01-01` : daysFromNow(-40);
const olderThisMonth = olderIssue.slice(0, 7) === today.slice(0, 7);

const ids = {};

async function addExpense(page, { vendor, description, category, amount, tax, method }) {
  await page.getByRole("button", { name: "New expense" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("heading", { name: "New expense" }).waitFor();
  await page.fill("#expense-vendor", vendor);
  if (description) await page.fill("#expense-description", description);
  await page.selectOption("#expense-category", { label: category });
  await page.fill("#expense-amount", amount);
  await page.fill("#expense-tax", tax);
  if (method) await page.selectOption("#expense-method", { label: method });
  return dialog;
}

async function saveExpense(page, dialog) {
  await dialog.getByRole("button", { name: "Save", exact: true }).click();
  await expectText(page, "Expense saved");
  await dialog.waitFor({ state: "detached" });
}

/** Closes the toasts still shown, so that screenshots show the screen alone. */
async function clearToasts(page) {
  const toasts = page.locator("[data-sonner-toast]");
  for (let i = 0; i < 20 && (await toasts.count()) > 0; i++) {
    await toasts.first().locator("[data-close-button]").click({ force: true }).catch(() => {});
    await page.waitForTimeout(250);
  }
  assert.equal(await toasts.count(), 0);
}

/** Chooses a report in the list and waits for its table. */
async function openReport(page, label) {
  await page.getByRole("navigation", { name: "Reports" }).getByRole("button", { name: label, exact: true }).click();
  const card = page.getByTestId("report-card");
  await card.locator("h3").getByText(label, { exact: true }).waitFor();
  await card.getByTestId("report-table").waitFor();
  return card;
}

/** The cell texts of the table row that holds `text`. */
async function rowCells(card, text) {
  const row = card.getByRole("row").filter({ hasText: text }).first();
  return (await row.getByRole("cell").allInnerTexts()).map((s) => s.trim());
}

export const scenarios = [
  [
    "a new business lands on an empty dashboard",
    async ({ page, bridge }) => {
      await createBusiness(page, bridge, { country: "US", name: "Harbor Books" });
      await expectText(page, "Welcome back");
      await expectText(page, "Create your first invoice");
      assert.equal(await page.getByText("$0.00", { exact: true }).count(), 4);
      ids.business = (await api(bridge, "bootstrap", {})).businesses[0].id;
    },
  ],
  [
    "three expenses are recorded, one with a receipt",
    async ({ page, bridge, shot }) => {
      await go(page, "/expenses");
      await expectText(page, "No expenses in this period");
      assert.equal(await page.getByRole("button", { name: "Export", exact: true }).isDisabled(), true);

      let dialog = await addExpense(page, { vendor: "Rail Co", description: "Train to the client", category: "Travel", amount: "120", tax: "20" });
      assert.equal(await page.locator("#expense-method").inputValue(), "card");
      await saveExpense(page, dialog);

      dialog = await addExpense(page, { vendor: "Cloud Host", category: "Software & Subscriptions", amount: "60", tax: "10" });
      const receipt = join(bridge.dataDir, "hosting-receipt.pdf");
      writeFileSync(receipt, "%PDF-1.4\n% a receipt\n");
      await bridge.queueDialog({ kind: "open", value: receipt });
      await dialog.getByRole("button", { name: "Attach receipt" }).click();
      await dialog.getByTestId("picked-receipt").filter({ hasText: "hosting-receipt.pdf" }).waitFor();
      await dialog.getByRole("button", { name: "Replace receipt" }).waitFor();
      await saveExpense(page, dialog);

      dialog = await addExpense(page, { vendor: "Paper & Co", description: "Printer paper", category: "Office Supplies", amount: "30", tax: "0", method: "Cash" });
      await saveExpense(page, dialog);

      const list = page.getByTestId("expense-list");
      await list.getByText("Paper & Co").waitFor();
      assert.equal(await list.locator("tbody tr").count(), 3);
      await page.getByTestId("expense-totals").getByText("$210.00").waitFor();
      await clearToasts(page);
      await shot("expenses");
    },
  ],
  [
    "the receipt is opened from its expense",
    async ({ page, bridge, shot }) => {
      await page.getByTestId("expense-list").getByText("Cloud Host").click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("heading", { name: "Edit expense" }).waitFor();
      assert.equal(await page.locator("#expense-amount").inputValue(), "60.00");
      await shot("expense-dialog");
      await dialog.getByRole("button", { name: "View receipt" }).click();
      let seen = [];
      for (let i = 0; i < 40 && seen.length === 0; i++) {
        seen = (await opened(bridge)).filter((e) => e.kind === "path");
        if (seen.length === 0) await page.waitForTimeout(100);
      }
      assert.equal(seen.length, 1);
      assert.match(seen[0].target, /files[\\/]receipts[\\/]\d+-\d+\.pdf$/);
      assert.equal(readFileSync(seen[0].target, "utf8"), "%PDF-1.4\n% a receipt\n");
      await dialog.getByRole("button", { name: "Cancel" }).click();
    },
  ],
  [
    "the list filters by category and text",
    async ({ page }) => {
      const list = page.getByTestId("expense-list");
      await page.getByRole("combobox", { name: "Category" }).selectOption({ label: "Travel" });
      await page.getByTestId("expense-totals").getByText("$120.00").waitFor();
      assert.equal(await list.locator("tbody tr").count(), 1);
      await page.getByRole("combobox", { name: "Category" }).selectOption({ label: "All categories" });
      await page.getByPlaceholder("Search vendor, description…").fill("paper");
      await page.getByTestId("expense-totals").getByText("$30.00").waitFor();
      assert.equal(await list.locator("tbody tr").count(), 1);
      await page.getByPlaceholder("Search vendor, description…").fill("");
      await page.getByTestId("expense-totals").getByText("$210.00").waitFor();
    },
  ],
  [
    "two invoices, a payment and a recurring profile are made",
    async ({ bridge }) => {
      const b = ids.business;
      const vat = await api(bridge, "save_tax", { business_id: b, id: null, input: { name: "VAT", rate: "20", compound: false, is_default: false } });
      const smith = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Smith, Jones" } });
      const acme = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Acme Ltd" } });
      const invoice = (customer, issue, due, name, quantity, price) => ({
        kind: "invoice",
        customer_id: customer,
        status: "sent",
        issue_date: issue,
        due_date: due,
        currency: "USD",
        lines: [{ name, quantity, unit_price: price, tax_ids: [String(vat)] }],
      });
      // 10 × $100 + 20 % VAT = $1,200, due in a month; $500 + 20 % = $600, due yesterday.
      ids.smithInvoice = await api(bridge, "save_document", { business_id: b, id: null, input: invoice(smith, today, daysFromNow(30), "Design", "10", "100") });
      ids.acmeInvoice = await api(bridge, "save_document", { business_id: b, id: null, input: invoice(acme, olderIssue, daysFromNow(-1), "Hosting", "1", "500") });
      await api(bridge, "add_payment", { business_id: b, document_id: ids.smithInvoice, input: { date: today, amount: 40000, method: "bank_transfer" } });
      await api(bridge, "save_recurring", {
        business_id: b,
        id: null,
        input: {
          customer_id: acme,
          name: "Monthly hosting",
          frequency: "monthly",
          interval: 1,
          start_date: daysFromNow(20),
          due_days: 14,
          active: true,
          template: { kind: "invoice", customer_id: acme, issue_date: daysFromNow(20), currency: "USD", lines: [{ name: "Hosting", quantity: "1", unit_price: "50" }] },
        },
      });
    },
  ],
  [
    "the dashboard shows this year's invoices, payments and expenses",
    async ({ page, shot }) => {
      await go(page, "/");
      const dash = page.getByTestId("dashboard");
      await dash.getByTestId("recent-documents").waitFor();
      const card = (label) => dash.getByText(label, { exact: true }).locator("..");
      await card("Outstanding").getByText("$1,400.00").waitFor();
      await card("Overdue").getByText("$600.00").waitFor();
      await card("Overdue").getByText("1 invoices").waitFor();
      await card("Received this month").getByText("$400.00 this year").waitFor();
      await card("Invoiced this month").getByText(olderThisMonth ? "$1,800.00" : "$1,200.00").waitFor();
      await card("Invoiced this month").getByText("$210.00 expenses").waitFor();
      assert.match(await card("Overdue").locator("div").nth(1).getAttribute("class"), /text-danger/);

      await dash.getByTestId("overdue-list").getByText("Acme Ltd").waitFor();
      await dash.getByTestId("overdue-list").getByText("1 days overdue").waitFor();
      const top = await dash.getByTestId("top-customers").locator("li").allInnerTexts();
      assert.deepEqual(top.map((s) => s.replace(/\s+/g, " ").trim()), ["Smith, Jones $1,200.00", "Acme Ltd $600.00"]);
      await dash.getByTestId("upcoming-recurring").getByText("Monthly hosting").waitFor();
      assert.equal(await dash.getByTestId("recent-documents").locator("tr").count(), 2);

      // The chart: twelve month labels, this month last, and its tooltip with this month's three figures.
      const chart = dash.getByTestId("monthly-chart");
      await chart.locator(".recharts-bar-rectangle").first().waitFor();
      const labels = await chart.locator(".recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value").allTextContents();
      assert.equal(labels.length, 12);
      assert.equal(labels.at(-1), new Intl.DateTimeFormat("en-US", { month: "short" }).format(now));
      assert.deepEqual(await chart.locator(".recharts-legend-item-text").allTextContents(), ["Invoiced", "Received", "Expenses"]);
      const box = await chart.locator(".recharts-cartesian-grid").boundingBox();
      await page.mouse.move(box.x + box.width - box.width / 24, box.y + box.height / 2);
      const tooltip = chart.locator(".recharts-tooltip-wrapper");
      await tooltip.getByText(/Invoiced.*\$1,200\.00|Invoiced.*\$1,800\.00/).waitFor();
      const tip = await tooltip.innerText();
      assert.match(tip, /Received\s*:\s*\$400\.00/);
      assert.match(tip, /Expenses\s*:\s*\$210\.00/);
      await page.mouse.move(0, 0);
      await tooltip.getByText(/Invoiced/).waitFor({ state: "hidden" });
      await clearToasts(page);
      await shot("dashboard-light");
    },
  ],
  [
    "the dashboard in the dark appearance",
    async ({ page, shot }) => {
      await appearance(page, "dark");
      await go(page, "/");
      await page.getByTestId("dashboard").getByTestId("monthly-chart").locator(".recharts-bar-rectangle").first().waitFor();
      await clearToasts(page);
      await shot("dashboard-dark");
      await appearance(page, "light");
    },
  ],
  [
    "the tax summary of this year opens first and is exported",
    async ({ page, bridge, shot }) => {
      await go(page, "/reports");
      const card = page.getByTestId("report-card");
      await card.getByTestId("report-table").waitFor();
      assert.equal(await card.locator("h3").getByText("Tax summary", { exact: true }).count(), 1);
      assert.equal(await card.getByLabel("From").inputValue(), `${year}-01-01`);
      assert.equal(await card.getByLabel("To").inputValue(), `${year}-12-31`);
      const cells = await rowCells(card, "VAT");
      assert.deepEqual(cells, ["VAT", "20", "$1,500.00", "$300.00"]);
      await card.getByTestId("tax-totals").getByText("$1,800.00").waitFor();
      await shot("report-tax-summary");

      const path = join(bridge.dataDir, "tax.csv");
      await bridge.queueDialog({ kind: "save", value: path });
      await page.getByRole("button", { name: "Export CSV" }).click();
      await expectText(page, "Exported");
      await clearToasts(page);
      const stored = await api(bridge, "report", { business_id: ids.business, kind: "tax_summary", from: `${year}-01-01`, to: `${year}-12-31` });
      assert.equal(stored.rows.length, 1);
      assert.equal(readFileSync(path, "utf8"), `Tax,Rate %,Taxable amount,Tax,currency\r\nVAT,${stored.rows[0].rate},1500.00,300.00,USD\r\n`);
    },
  ],
  [
    "each other report shows what was entered",
    async ({ page, shot }) => {
      let card = await openReport(page, "Profit & loss");
      // Net sales $1,500 less expenses without their tax ($210 − $30).
      assert.deepEqual(await rowCells(card, "USD"), ["USD", "$1,500.00", "$180.00", "$1,320.00"]);
      await shot("report-profit-loss");

      card = await openReport(page, "Receivables aging");
      assert.equal(await card.getByLabel("From").count(), 0);
      assert.deepEqual(await rowCells(card, "Smith, Jones"), ["Smith, Jones", "$800.00", "$0.00", "$0.00", "$0.00", "$0.00", "$800.00"]);
      assert.deepEqual((await rowCells(card, "Acme Ltd")).slice(1, 3), ["$0.00", "$600.00"]);
      await shot("report-aging");

      card = await openReport(page, "Sales by customer");
      assert.deepEqual(await rowCells(card, "Smith, Jones"), ["Smith, Jones", "1", "$1,000.00", "$200.00", "$1,200.00", "$400.00"]);
      await shot("report-sales-by-customer");

      card = await openReport(page, "Sales by item");
      assert.deepEqual(await rowCells(card, "Design"), ["Design", "10", "1", "$1,000.00"]);
      await shot("report-sales-by-item");

      card = await openReport(page, "Expenses by category");
      assert.deepEqual(await rowCells(card, "Travel"), ["Travel", "1", "$20.00", "$120.00"]);
      assert.equal(await card.locator("tbody tr").count(), 3);
      await shot("report-expenses-by-category");

      card = await openReport(page, "Payments received");
      const payment = await rowCells(card, "Smith, Jones");
      assert.deepEqual(payment.slice(1), ["Smith, Jones", "INV-0001", "Bank transfer", "$400.00"]);
      await shot("report-payments");

      // A payment row leads to its invoice.
      await card.getByRole("row").filter({ hasText: "Smith, Jones" }).click();
      await page.waitForURL(new RegExp(`#/documents/${ids.smithInvoice}$`));
    },
  ],
];
