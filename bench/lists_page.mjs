// The long lists as a user meets them, in Debian's Chromium against tallyvane-devbridge on a copy
// of the benchmark data set (bench/documents_data.hpp): open Invoices, type one character in the
// search, show last year's payments. Each run loads the page afresh (empty query cache). Prints
// one JSON object: every run's figures, the replies' rows and bytes, and the renderer's memory.
//   node bench/lists_page.mjs DATABASE [RUNS]
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { chromium } from "playwright-core";
import { startDevbridge } from "../apps/desktop/e2e/devbridge.mjs";
import { descendants, largest } from "./processes.mjs";

const [database, runsText = "5"] = process.argv.slice(2);
if (!database) throw new Error("usage: node bench/lists_page.mjs DATABASE [RUNS]");
const runs = Number(runsText);
const probe = readFileSync(resolve(import.meta.dirname, "page_probe.js"), "utf8");

const bridge = await startDevbridge({}, { database });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const result = { runs: [], replies: {} };
try {
  const browserPid = process.pid; // the browser is a child of this process
  // The bridge's opening address works once; later runs carry the cookie it gave the first.
  let storageState;
  for (let run = 0; run < runs; run++) {
    const context = await browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 820 }, storageState });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("response", async (response) => {
      const m = /\/invoke\/(list_documents|list_payments)$/.exec(response.url());
      if (!m) return;
      try {
        const body = await response.body();
        const value = JSON.parse(body.toString("utf8")).value;
        // A window's reply names the list's length beside the rows it carries.
        const rows = Array.isArray(value) ? value.length : (value?.count ?? null);
        const sent = Array.isArray(value) ? value.length : (value?.rows?.length ?? null);
        (result.replies[m[1]] ??= []).push({ rows, sent, bytes: body.length, encoding: response.headers()["content-encoding"] ?? "none" });
      } catch {
        // the page went on before the body was read
      }
    });
    await page.goto(storageState ? `${bridge.url}/` : bridge.openUrl);
    storageState ??= await context.storageState();
    await page.evaluate(probe); // as the developer tools would: the page's content policy admits no inline script
    const figures = {};
    await page.evaluate(() => window.__listsProbe.ready());
    figures.openInvoices = await page.evaluate(() => window.__listsProbe.openInvoices());
    await page.evaluate(() => window.__listsProbe.armTyping());
    await page.keyboard.press("1");
    figures.typeOne = await page.evaluate(() => window.__listsProbe.typed());
    figures.payments = await page.evaluate(() => window.__listsProbe.paymentsLastYear());
    figures.replies = await page.evaluate(() => window.__listsProbe.replies());
    figures.renderer = largest(descendants(browserPid, (pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")));
    if (run === 0) await page.screenshot({ path: resolve(import.meta.dirname, "../test-artifacts/bench-payments-chromium.png") });
    if (errors.length) figures.errors = errors;
    result.runs.push(figures);
    await context.close();
  }
} finally {
  await browser.close();
  await bridge.stop();
}
console.log(JSON.stringify(result));
