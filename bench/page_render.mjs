// How long the screens take to show in headless Chromium against the dev bridge, on the generated
// business of documents_data.hpp (100,000 invoices, 20,000 expenses over 2022–2025). A screen
// opened by its address (the dashboard, the invoice list, the largest customer's page) is timed from the navigation itself, as the browser counts it (its time origin): the page's
// files fetched through the bridge, the script evaluated, the start-up reads and the screen's own,
// up to the painted frame. A report, chosen on a page already shown, is timed from the click.
// (The payments of a year are timed in lists_page.mjs: the data set's year is chosen on the page.)
// Target: 500 ms each; for the customer page 150 ms beyond the page's own start (the "start"
// column: from the navigation to the application frame drawn; "own": the rest).
//   node bench/page_render.mjs [runs]      (default 5 runs; prints the median and the slowest)
// The data set is made by the reports benchmark on first use (build/bench/reports_bench); this
// script works on a copy of it. The reports are timed over 2025, the data set's last full year:
// the period is typed in first, then the report chosen. (The browser's clock is left alone: a
// faked one makes every date formatting many times slower than the user's.)
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { startDevbridge } from "../apps/desktop/e2e/devbridge.mjs";

const TARGET_MS = 500;
const runs = Number(process.argv[2] ?? 5);
const repo = resolve(import.meta.dirname, "..");
const dataSet = process.env.TALLYVANE_BENCH_DIR || join(tmpdir(), "tallyvane-bench-documents-100k");
const database = join(dataSet, "tallyvane.db");

if (!existsSync(database)) {
  const maker = join(repo, "build/bench/reports_bench");
  console.log(`generating the data set in ${dataSet} with ${maker} …`);
  const made = spawnSync(maker, ["--benchmark_filter=^Dashboard$"], { stdio: "inherit", env: { ...process.env, TALLYVANE_BENCH_DIR: dataSet } });
  if (made.status !== 0 || !existsSync(database)) throw new Error("could not generate the data set (build the benchmarks first)");
}

const bridge = await startDevbridge({}, { database });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

/** Milliseconds from the navigation to `route` (a fresh document: its time origin is the
 *  navigation's start) until `selector` is in the page and a frame has been painted; the time the
 *  page took to draw its frame at all (the application frame, before any screen's data); and how
 *  much of it the screen's command took to arrive (request sent to last byte received). */
async function timeFromNavigation(page, route, selector, command) {
  await page.goto("about:blank");
  await page.goto(`${bridge.url}/#${route}`, { waitUntil: "commit" });
  return page.evaluate(
    ({ selector, command }) =>
      new Promise((done, fail) => {
        let frameAt = null;
        const check = () => {
          if (frameAt === null && document.querySelector('[data-testid="business-switcher"]')) frameAt = performance.now();
          if (document.querySelector(selector))
            requestAnimationFrame(() => {
              const total = performance.now();
              const calls = performance.getEntriesByType("resource").filter((e) => new RegExp(`/invoke/(${command})$`).test(e.name));
              done({ total, start: frameAt ?? total, reply: calls.reduce((sum, e) => sum + (e.responseEnd - e.startTime), 0) });
            });
          else if (performance.now() > 120000) fail(new Error(`${selector} did not show`));
          else requestAnimationFrame(check);
        };
        check();
      }),
    { selector, command },
  );
}

/** Milliseconds from `start` (a route to go to, or the label of a button to press) until `selector`
 *  is in the page and a frame has been painted, and how much of it the command's reply took to
 *  arrive (request sent to last byte received, as the browser timed it). */
async function timeTo(page, start, selector) {
  return page.evaluate(
    ({ start, selector }) =>
      new Promise((done, fail) => {
        const t0 = performance.now();
        if (start.route) window.location.hash = start.route;
        else [...document.querySelectorAll("button")].find((b) => b.textContent === start.button).click();
        const limit = t0 + 120000;
        const check = () => {
          if (document.querySelector(selector))
            requestAnimationFrame(() => {
              const total = performance.now() - t0;
              const calls = performance.getEntriesByType("resource").filter((e) => e.startTime >= t0 && /\/invoke\/(dashboard|report)$/.test(e.name));
              done({ total, reply: calls.reduce((sum, e) => sum + (e.responseEnd - e.startTime), 0) });
            });
          else if (performance.now() > limit) fail(new Error(`${selector} did not show`));
          else requestAnimationFrame(check);
        };
        check();
      }),
    { start, selector },
  );
}

/** A fresh page (an empty query cache) waiting on the settings screen. Going to another hash of
 *  the same page would only change the route and keep the cache, so the page is left first. */
async function freshPage(page) {
  await page.goto("about:blank");
  await page.goto(`${bridge.url}/#/settings`);
  await page.locator("#business-name, h1").first().waitFor({ timeout: 30000 });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = [];

try {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1360, height: 900 } });
  const page = await context.newPage();
  // The one-time address gives this context the bridge's cookie; every later load carries it.
  await page.goto(bridge.openUrl);

  // `ownTarget`: a target for the screen's own part (after the page's start) instead of the whole.
  const record = (name, times, ownTarget) => {
    const totals = times.map((t) => t.total);
    const fromNavigation = times[0].start !== undefined;
    const owns = fromNavigation ? times.map((t) => t.total - t.start) : [];
    results.push({
      name,
      target: ownTarget ?? TARGET_MS,
      median: median(totals),
      max: Math.max(...totals),
      start: fromNavigation ? median(times.map((t) => t.start)) : undefined,
      own: fromNavigation ? median(owns) : undefined,
      checked: ownTarget !== undefined ? Math.max(...owns) : Math.max(...totals),
      reply: median(times.map((t) => t.reply)),
    });
  };
  const measure = async (name, prepare, start, selector) => {
    const times = [];
    for (let i = 0; i < runs; i++) {
      await freshPage(page);
      await prepare();
      times.push(await timeTo(page, start, selector));
    }
    record(name, times);
  };
  const navigation = async (name, route, selector, command, ownTarget) => {
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await timeFromNavigation(page, route, selector, command));
    record(name, times, ownTarget);
  };

  // The customer with the most documents, and the last full year of the data set.
  const biggest = await page.evaluate(async () => {
    const bridge = window.__TALLYVANE__;
    const boot = await bridge.invoke("bootstrap", {});
    const stored = boot.app_settings.active_business_id;
    const businessId = boot.businesses.some((b) => b.id === stored) ? stored : boot.businesses[0].id;
    const customers = await bridge.invoke("list_customers", { business_id: businessId, search: "", archived: false });
    const most = customers.reduce((a, b) => (b.invoice_count > a.invoice_count ? b : a));
    return [most.id, (await bridge.invoke("get_customer", { business_id: businessId, id: most.id })).documents.length];
  });

  const chart = '[data-testid="dashboard"] [data-testid="monthly-chart"] .recharts-surface';
  await navigation("dashboard (from the navigation)", "/", chart, "dashboard");
  const drawn = (testid) => `[data-testid="${testid}"] tbody tr:not([aria-hidden]) td`;
  await navigation("invoices (from the navigation)", "/invoices", drawn("document-list"), "list_documents");
  await navigation(`customer of ${biggest[1]} documents (from the navigation)`, `/customers/${biggest[0]}`, drawn("customer-documents"), "get_customer", 150);

  const table = (kind) => `[data-testid="report-table"][data-kind="${kind}"] tbody tr`;
  const labels = {
    tax_summary: "Tax summary",
    profit_loss: "Profit & loss",
    aging: "Receivables aging",
    sales_by_customer: "Sales by customer",
    sales_by_item: "Sales by item",
    expenses_by_category: "Expenses by category",
    payments: "Payments received",
  };
  for (const [kind, label] of Object.entries(labels)) {
    // The page opens on the tax summary; the tax summary itself is timed coming from profit and loss.
    const from = kind === "tax_summary" ? "profit_loss" : "tax_summary";
    await measure(
      `reports: ${label}`,
      async () => {
        await page.evaluate(() => (window.location.hash = "/reports"));
        if (from !== "tax_summary") await page.getByRole("button", { name: labels[from], exact: true }).click();
        await page.getByLabel("From").fill("2025-01-01");
        await page.getByLabel("To").fill("2025-12-31");
        await page.locator(table(from)).first().waitFor({ timeout: 60000 });
      },
      { button: label },
      table(kind),
    );
  }
} finally {
  await browser.close();
  await bridge.stop();
}

console.log(
  `${"screen".padEnd(52)} ${"median".padStart(9)} ${"slowest".padStart(9)} ${"start".padStart(9)} ${"own".padStart(9)} ${"reply".padStart(9)}   (${runs} runs; start: navigation to the application frame; own: the rest; reply: median time waiting for the screen's command)`,
);
const ms = (v) => (v === undefined ? "—".padStart(9) : `${v.toFixed(0).padStart(6)} ms`);
for (const r of results) {
  const flag = r.checked > r.target ? `  over target (${r.target} ms)` : "";
  console.log(`${r.name.padEnd(52)} ${ms(r.median)} ${ms(r.max)} ${ms(r.start)} ${ms(r.own)} ${ms(r.reply)}${flag}`);
}
process.exit(results.every((r) => r.checked <= r.target) ? 0 : 1);
