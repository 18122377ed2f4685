// The walk of a new user through the document screens: the invoice design chosen with its live
// preview, a customer and an item, an invoice with a line discount and a compound tax, payments, a
// quote converted, a credit note applied, a void refused, the invoice list exported, and the
// invoice and the customer's statement saved as PDF files through the save dialog (answered from
// the test queue) and read back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { api, appearance, createBusiness, expectText, go, toastsGone } from "./shared-steps.mjs";

/** The text of a PDF file, laid out as on the page (poppler's pdftotext). */
function pdfText(path) {
  return execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
}

async function stickyTotal(page) {
  return (await page.getByTestId("sticky-total").textContent()).trim();
}

/** Waits until the live total differs from `before` and returns it. */
async function totalChangedFrom(page, before) {
  await page.waitForFunction(
    (b) => {
      const el = document.querySelector('[data-testid="sticky-total"]');
      return el && el.textContent.trim() !== b;
    },
    before,
    { timeout: 5000 },
  );
  return stickyTotal(page);
}

/** The design tab's preview image once it differs from `before`. */
async function previewChangedFrom(page, before) {
  const img = page.getByTestId("design-preview").locator("img");
  await page.waitForFunction(
    (b) => {
      const el = document.querySelector('[data-testid="design-preview"]');
      const src = el?.querySelector("img")?.getAttribute("src");
      return el?.getAttribute("aria-busy") === "false" && src && src !== b;
    },
    before,
    { timeout: 60000 },
  );
  // The area fades back from its "previewing" dimming.
  await page.waitForTimeout(300);
  return img.getAttribute("src");
}

async function badge(page, text) {
  await page.locator("h1").getByText(text, { exact: true }).waitFor({ timeout: 8000 });
}

async function chooseCustomer(page, name) {
  await page.getByTestId("customer-picker").click();
  await page.getByRole("option", { name }).click();
}

async function fillLine(page, index, { name, qty, price }) {
  const row = page.getByTestId("line-row").nth(index);
  if (name !== undefined) await row.getByPlaceholder("Item or service").fill(name);
  if (qty !== undefined) await row.getByLabel("Qty").fill(qty);
  if (price !== undefined) await row.getByLabel("Price").fill(price);
  return row;
}

async function tickTax(page, row, name) {
  await row.getByTestId("tax-select").click();
  await page.getByRole("checkbox", { name: new RegExp(name) }).check();
  await page.keyboard.press("Escape");
}

async function menu(page, item) {
  await page.getByTestId("document-menu").click();
  await page.getByRole("menuitem", { name: item }).click();
}

const ids = {};

export const scenarios = [
  [
    "a new user creates a business",
    async ({ page, bridge }) => {
      await createBusiness(page, bridge, { country: "US", name: "Northwind Studio" });
      const boot = await api(bridge, "bootstrap", {});
      ids.business = boot.businesses[0].id;
      // Tax rates and items have their own screens elsewhere; here they are set up directly.
      ids.gst = await api(bridge, "save_tax", { business_id: ids.business, id: null, input: { name: "GST", rate: "5", compound: false, is_default: true } });
      ids.qst = await api(bridge, "save_tax", { business_id: ids.business, id: null, input: { name: "QST", rate: "9.975", compound: true, is_default: false } });
      await api(bridge, "save_item", {
        business_id: ids.business,
        id: null,
        input: { name: "Design hour", sku: "DH", description: "Interface design", unit: "h", unit_price: "80", tax_ids: [] },
      });
    },
  ],
  [
    "the design tab shows the default design and its preview",
    async ({ page, shot }) => {
      await go(page, "/settings?tab=design");
      assert.equal(await page.getByRole("button", { name: /Classic/ }).getAttribute("aria-pressed"), "true");
      assert.equal(await page.locator("#design-primary").inputValue(), "#1e40af");
      ids.preview = await previewChangedFrom(page, null);
      assert.match(ids.preview, /^data:image\/png;base64,/);
      await shot("design-tab");
    },
  ],
  [
    "the modern theme, a primary colour and a label change the preview and are kept after a reload",
    async ({ page, shot }) => {
      await page.getByRole("button", { name: /Modern/ }).click();
      assert.equal(await page.locator("#design-primary").inputValue(), "#0f766e");
      ids.preview = await previewChangedFrom(page, ids.preview);
      await page.locator("#design-primary").fill("#7c3aed");
      ids.preview = await previewChangedFrom(page, ids.preview);
      await page.getByRole("textbox", { name: "invoice", exact: true }).fill("Tax Invoice");
      ids.preview = await previewChangedFrom(page, ids.preview);
      await page.getByRole("button", { name: "Save changes" }).click();
      await expectText(page, "Settings saved");

      await page.reload();
      await page.getByRole("button", { name: /Modern/ }).waitFor({ timeout: 15000 });
      assert.equal(await page.getByRole("button", { name: /Modern/ }).getAttribute("aria-pressed"), "true");
      assert.equal(await page.locator("#design-primary").inputValue(), "#7c3aed");
      assert.equal(await page.getByRole("textbox", { name: "invoice", exact: true }).inputValue(), "Tax Invoice");
      await previewChangedFrom(page, null);
      await shot("design-tab-modern");

      await appearance(page, "dark");
      await go(page, "/settings?tab=design");
      await previewChangedFrom(page, null);
      await shot("design-tab-dark");
      await appearance(page, "light");
    },
  ],
  [
    "a customer is created from the invoice editor",
    async ({ page }) => {
      await go(page, "/invoices");
      await expectText(page, "Nothing here yet");
      await page.getByRole("button", { name: "New invoice" }).first().click();
      await expectText(page, "New invoice");
      await page.getByTestId("customer-picker").click();
      await page.getByRole("button", { name: "New customer" }).click();
      await page.fill("#customer-name", "Acme Ltd");
      await page.fill("#customer-email", "billing@acme.test");
      await page.getByRole("dialog").getByRole("button", { name: "Save", exact: true }).click();
      await expectText(page, "Customer added");
      await page.getByTestId("customer-picker").filter({ hasText: "Acme Ltd" }).waitFor();
    },
  ],
  [
    "three lines with a line discount and a compound tax change the totals as they are typed",
    async ({ page, shot }) => {
      const first = page.getByTestId("line-row").first();
      await first.getByPlaceholder("Item or service").fill("Design");
      await page.getByRole("option", { name: /Design hour/ }).click();
      assert.equal(await first.getByLabel("Price").inputValue(), "80");
      await first.getByLabel("Qty").fill("3");
      await page.getByTestId("line-amount").first().filter({ hasText: "$240.00" }).waitFor();
      let total = await stickyTotal(page);

      await page.getByRole("button", { name: "Add line" }).click();
      await fillLine(page, 1, { name: "Hosting", price: "120" });
      total = await totalChangedFrom(page, total);
      await page.getByRole("button", { name: "Add line" }).click();
      await fillLine(page, 2, { name: "Support", qty: "2", price: "50" });
      total = await totalChangedFrom(page, total);

      await first.getByRole("button", { name: "Add discount" }).click();
      await first.getByLabel("Discount").fill("10");
      await page.getByTestId("line-amount").first().filter({ hasText: "$216.00" }).waitFor();
      total = await totalChangedFrom(page, total);

      for (let i = 0; i < 3; i++) await tickTax(page, page.getByTestId("line-row").nth(i), "QST");
      // Per line: GST 5 % of the amount, QST 9.975 % of the amount with its GST (216.00 → 10.80 and 22.62).
      const totals = page.getByTestId("totals");
      await page.getByTestId("sticky-total").filter({ hasText: "$503.46" }).waitFor();
      await totals.getByText("$436.00").waitFor();
      await totals.getByText("GST (5%)").waitFor();
      await totals.getByText("$21.80").waitFor();
      await totals.getByText("QST (9.975%)").waitFor();
      await totals.getByText("$45.66").waitFor();
      assert.notEqual(total, "$503.46");
      ids.invoiceTotal = "$503.46";
      await shot("documents-editor");
    },
  ],
  [
    "the invoice is saved as sent",
    async ({ page, shot }) => {
      await page.getByRole("button", { name: "Save & mark as sent" }).click();
      await expectText(page, "Invoice saved");
      await badge(page, "Sent");
      ids.invoice = Number(/#\/documents\/(\d+)$/.exec(page.url())[1]);
      await page.getByTestId("facts").getByText(ids.invoiceTotal).first().waitFor();
      await shot("documents-page");
    },
  ],
  [
    "the page shows the invoice's preview, and e-mail asks for a mail account first",
    async ({ page, shot }) => {
      await page.locator('img[src^="data:image/png;base64,"]').first().waitFor({ timeout: 60000 });
      await shot("documents-preview");
      await page.getByRole("button", { name: "Email", exact: true }).click();
      const dialog = page.getByRole("dialog");
      // No mail account yet: the dialog stays and points to the e-mail settings (the e-mail walk
      // sends this invoice's PDF once an account exists).
      await dialog.getByText(/^Connect your email account first\./).waitFor({ timeout: 15000 });
      await shot("documents-email-proposal");
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
    },
  ],
  [
    "the invoice PDF is saved where the save dialog points and holds the invoice",
    async ({ page, bridge }) => {
      const path = join(bridge.dataDir, "invoice.pdf");
      await bridge.queueDialog({ kind: "save", value: path });
      await page.getByRole("button", { name: "PDF", exact: true }).click();
      await expectText(page, "PDF saved", 60000);
      const text = pdfText(path);
      for (const want of ["Invoice", "Acme Ltd", "Design hour", "Hosting", "Support", "GST (5%)", "QST (9.975%)", ids.invoiceTotal])
        assert.ok(text.includes(want), `${want} in the saved PDF:\n${text}`);
      assert.match(text, /tax invoice/i, "the design's own label for an invoice");
      ids.invoiceNumber = /INV-\d+/.exec(text)[0];
    },
  ],
  [
    "a partial payment, then the rest",
    async ({ page }) => {
      await page.getByRole("button", { name: "Record payment" }).click();
      await page.fill("#payment-amount", "100");
      await page.getByRole("dialog").getByRole("button", { name: "Save", exact: true }).click();
      await expectText(page, "Payment recorded");
      await badge(page, "Partially paid");
      await page.getByRole("button", { name: "Record payment" }).click();
      await page.locator("#payment-amount").waitFor();
      await page.getByRole("dialog").getByRole("button", { name: "Save", exact: true }).click();
      await badge(page, "Paid");
      // The dialog closes once the page's data is fresh again, the re-rendered preview included.
      await page.getByRole("dialog").waitFor({ state: "detached", timeout: 60000 });
      assert.equal(await page.getByRole("button", { name: "Record payment" }).count(), 0);
      assert.equal(await page.getByTestId("payments-card").getByRole("button").count(), 2);
    },
  ],
  [
    "the customer's statement for this year shows the invoice and its payments, and is saved as a PDF",
    async ({ page, bridge, shot }) => {
      const doc = await api(bridge, "get_document", { business_id: ids.business, id: ids.invoice });
      await go(page, `/customers/${doc.customer_id}`);
      await page.getByRole("button", { name: "Statement", exact: true }).click();
      await expectText(page, "Customer statements");
      const totals = page.getByTestId("statement-totals");
      await totals.waitFor({ timeout: 15000 });
      const figure = async (label) => (await totals.getByText(label, { exact: true }).locator("xpath=following-sibling::div[1]").textContent()).trim();
      assert.deepEqual(
        [await figure("Opening balance"), await figure("Invoiced"), await figure("Payments & credits"), await figure("Closing balance")],
        ["$0.00", ids.invoiceTotal, ids.invoiceTotal, "$0.00"],
      );
      await page.getByRole("img", { name: "Page 1" }).waitFor({ timeout: 60000 });
      // The invoice's "PDF saved" may still be on screen.
      await toastsGone(page);
      await shot("statements-page");

      const year = doc.issue_date.slice(0, 4);
      const path = join(bridge.dataDir, "statement.pdf");
      await bridge.queueDialog({ kind: "save", value: path });
      await page.getByRole("button", { name: "PDF", exact: true }).click();
      await expectText(page, "PDF saved", 60000);
      const text = pdfText(path);
      for (const want of ["Statement", "Acme Ltd", ids.invoiceNumber, ids.invoiceTotal, "$100.00", "$403.46", `${year}`])
        assert.ok(text.includes(want), `${want} in the saved statement:\n${text}`);
    },
  ],
  [
    "a quote is written, converted, and its invoice opened",
    async ({ page }) => {
      await go(page, "/documents/new?kind=quote");
      await expectText(page, "New quote");
      await chooseCustomer(page, "Acme Ltd");
      await fillLine(page, 0, { name: "Consulting", price: "500" });
      await page.getByTestId("sticky-total").waitFor();
      await page.getByRole("button", { name: "Save & mark as sent" }).click();
      await expectText(page, "Quote saved");
      await badge(page, "Sent");
      await page.getByRole("button", { name: "Convert to invoice" }).click();
      await expectText(page, "Invoice created from quote");
      await page.getByText(/^Created from quote QUO-/).waitFor();
      ids.converted = Number(/#\/documents\/(\d+)$/.exec(page.url())[1]);
      await badge(page, "Draft");
      await menu(page, "Mark as sent");
      await badge(page, "Sent");
    },
  ],
  [
    "a credit note from the paid invoice is finalised and applied to the other invoice",
    async ({ page }) => {
      await go(page, `/documents/${ids.invoice}`);
      await badge(page, "Paid");
      await menu(page, "Create credit note");
      await expectText(page, "Credit note created");
      await page.getByRole("button", { name: "Save & finalise" }).click();
      await expectText(page, "Credit note saved");
      await badge(page, "Open");
      await page.getByText(/^For invoice /).waitFor();
      await page.getByRole("button", { name: "Apply credit", exact: true }).click();
      const dialog = page.getByRole("dialog");
      // The amount is filled once the freshly listed balances have come back.
      await page.waitForFunction(() => (document.getElementById("credit-amount")?.value ?? "") !== "");
      const amount = await dialog.locator("#credit-amount").inputValue();
      assert.equal(`$${amount}`, ids.invoiceTotal);
      await dialog.getByRole("button", { name: "Apply credit", exact: true }).click();
      await expectText(page, "Credit applied");
      await badge(page, "Applied");
    },
  ],
  [
    "voiding an invoice with payments is refused",
    async ({ page }) => {
      await go(page, `/documents/${ids.invoice}`);
      await badge(page, "Paid");
      await menu(page, "Void");
      await page.getByRole("dialog").getByRole("button", { name: "Void", exact: true }).click();
      await expectText(page, "Delete the payments on this invoice before voiding it");
      await badge(page, "Paid");
    },
  ],
  [
    "the invoice list is exported to CSV",
    async ({ page, bridge, shot }) => {
      await go(page, "/invoices");
      await page.getByTestId("document-list").waitFor();
      await page.getByTestId("list-footer").waitFor();
      await shot("documents-list");
      const path = join(bridge.dataDir, "invoices.csv");
      await bridge.queueDialog({ kind: "save", value: path });
      await page.getByRole("button", { name: "Export", exact: true }).click();
      await expectText(page, "Exported");
      const lines = readFileSync(path, "utf8").split("\r\n");
      assert.equal(lines[0], "number,issue_date,due_date,customer_name,reference,currency,tax,total,paid,balance,status");
      assert.equal(lines.filter(Boolean).length, 3);
      assert.ok(lines.some((l) => l.endsWith(",paid")));
    },
  ],
  [
    "the payments page lists both payments this year",
    async ({ page, shot }) => {
      await go(page, "/payments");
      await page.getByRole("cell", { name: "Acme Ltd" }).first().waitFor();
      assert.equal(await page.getByRole("cell", { name: "Acme Ltd" }).count(), 2);
      await page.getByTestId("payment-totals").getByText(ids.invoiceTotal).waitFor();
      await shot("payments-page");
    },
  ],
];
