// End-to-end walk of the customer, catalog and recurring screens in Debian's Chromium against
// the dev bridge, as a new user would: import a customer file from another program, edit a
// customer, add a country's tax rates and a compound tax, save an item and bill it, and set up
// a monthly recurring invoice that started three months ago.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createBusiness, expectText, go } from "./shared-steps.mjs";

export const options = { artifacts: "catalog", viewport: { width: 1360, height: 900 }, fullPage: true };

const files = mkdtempSync(join(tmpdir(), "tallyvane-catalog-e2e-"));
export function teardown() {
  rmSync(files, { recursive: true, force: true });
}

/** 200 customers as a Spanish spreadsheet exports them: semicolons, a byte-order mark, Latin-1
 *  accents, one e-mail that repeats an earlier one (other case, blanks around it) and one invalid. */
export function customerFile() {
  const lines = ["Nombre;Empresa;E-Mail;Teléfono;Ciudad;País;Moneda"];
  for (let i = 1; i <= 200; i++) {
    let email = `cliente${i}@ejemplo.es`;
    if (i === 77) email = "sin-arroba.ejemplo.es";
    if (i === 150) email = " CLIENTE10@Ejemplo.es ";
    const country = i % 3 === 0 ? "Spain" : i % 3 === 1 ? "es" : "Portugal";
    lines.push(`José Muñoz ${i};Señales Ibéricas ${i} S.L.;${email};+34 600 ${String(i).padStart(3, "0")};Málaga;${country};eur`);
  }
  const body = Buffer.from(`${lines.join("\r\n")}\r\n`, "latin1");
  return Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), body]);
}

function isoDate(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** Three months back on a day every month has, so the fourth occurrence is on or before today. */
function threeMonthsAgo() {
  const now = new Date();
  return isoDate(new Date(now.getFullYear(), now.getMonth() - 3, Math.min(now.getDate(), 28)));
}

async function pickCustomer(page, name) {
  await page.getByTestId("customer-picker").click();
  await page.getByPlaceholder("Search name, company, email…").last().fill(name);
  await page.getByRole("option", { name: new RegExp(name) }).first().click();
}

export const scenarios = [
  [
    "a new user sets up a British business",
    async ({ page, bridge }) => {
      await createBusiness(page, bridge, { country: "GB", name: "Northwind Studio" });
    },
  ],
  [
    "the customer file is read, matched and previewed",
    async ({ page, bridge, shot }) => {
      const path = join(files, "clientes.csv");
      writeFileSync(path, customerFile());
      await go(page, "/customers");
      await expectText(page, "No customers yet");
      await page.getByRole("button", { name: "Import CSV" }).click();
      await bridge.queueDialog({ kind: "open", value: path });
      await page.getByRole("button", { name: "Choose CSV file" }).click();
      await page.getByTestId("import-file").filter({ hasText: "clientes.csv · 200 rows" }).waitFor();
      const mapped = {};
      for (const field of ["name", "company", "email", "phone", "billing_city", "billing_country", "currency"]) {
        mapped[field] = await page.locator(`select[data-field="${field}"]`).inputValue();
      }
      assert.deepEqual(mapped, {
        name: "Nombre",
        company: "Empresa",
        email: "E-Mail",
        phone: "Teléfono",
        billing_city: "Ciudad",
        billing_country: "País",
        currency: "Moneda",
      });
      await shot("import-columns");
      await page.getByRole("button", { name: "Preview 200 rows" }).click();
      const summary = page.getByTestId("import-summary");
      await summary.waitFor();
      assert.deepEqual(await summary.locator("span").allInnerTexts(), [
        "Will be added: 198",
        "Invalid — skipped: 1",
        "Duplicate row — skipped: 1",
      ]);
      const invalid = page.locator('[data-testid="import-row"][data-status="invalid"]');
      assert.match(await invalid.innerText(), /^78\s/);
      assert.match(await invalid.innerText(), /Invalid email address: sin-arroba\.ejemplo\.es/);
      const repeated = page.locator('[data-testid="import-row"][data-status="duplicate_in_file"]');
      assert.match(await repeated.innerText(), /José Muñoz 150/);
      await shot("import-preview");
    },
  ],
  [
    "the import adds the new customers and skips the rest",
    async ({ page, shot }) => {
      await page.getByRole("button", { name: "Import 198 customers" }).click();
      await expectText(page, "Imported 198 customers (2 skipped)");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      assert.equal(await page.getByTestId("customer-row").count(), 198);
      await page.getByPlaceholder("Search name, company, email…").fill("Muñoz 42");
      await page.getByTestId("customer-row").filter({ hasText: "Señales Ibéricas 42 S.L." }).waitFor();
      await shot("customers-list");
    },
  ],
  [
    "a customer is opened and edited",
    async ({ page, shot }) => {
      await page.getByTestId("customer-row").filter({ hasText: "José Muñoz 42" }).first().click();
      const details = page.getByTestId("customer-details");
      await details.waitFor();
      const text = await details.innerText();
      assert.match(text, /cliente42@ejemplo\.es/);
      assert.match(text, /Málaga/);
      assert.match(text, /\bES\b/);
      assert.match(text, /EUR · EN/);
      await page.getByRole("button", { name: "More actions" }).click();
      await page.getByRole("menuitem", { name: "Edit" }).click();
      await page.fill("#customer-phone", "+34 952 000 042");
      await page.getByRole("tab", { name: "Billing preferences" }).click();
      await page.fill("#customer-terms", "14");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await expectText(page, "Customer saved");
      await details.filter({ hasText: "+34 952 000 042" }).waitFor();
      await details.filter({ hasText: "14" }).waitFor();
      await shot("customer-page");
    },
  ],
  [
    "the Spanish tax presets and a compound tax are added",
    async ({ page, shot }) => {
      await go(page, "/settings?tab=taxes");
      await page.getByTestId("tax-row").first().waitFor();
      await page.selectOption("#tax-preset-country", "ES");
      await page.getByTestId("preset-rates").filter({ hasText: "IRPF -15%" }).waitFor();
      await page.getByRole("button", { name: "Add", exact: true }).click();
      await expectText(page, "Added 4 tax rates");
      await page.getByTestId("tax-row").filter({ hasText: "IRPF -15%" }).filter({ hasText: "Withholding" }).waitFor();
      await page.getByRole("button", { name: "Add tax rate" }).click();
      await page.fill("#tax-name", "Recargo 5,2%");
      await page.fill("#tax-rate", "5,2");
      assert.equal(await page.inputValue("#tax-rate"), "5.2");
      await page.getByText("Compound — calculated on the amount plus other taxes").click();
      await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
      const row = page.getByTestId("tax-row").filter({ hasText: "Recargo 5,2%" });
      await row.waitFor();
      assert.match(await row.innerText(), /5\.2%[\s\S]*Compound \(on top of other taxes\)/);
      await page.getByRole("button", { name: "Add", exact: true }).click();
      await expectText(page, "Added 0 tax rates");
      await shot("tax-settings");
    },
  ],
  [
    "an item is saved and billed on an invoice",
    async ({ page, shot }) => {
      await go(page, "/items");
      await expectText(page, "No saved items");
      await page.getByRole("button", { name: "New item" }).click();
      await page.fill("#item-name", "Diseño web");
      await page.fill("#item-price", "450");
      await page.fill("#item-unit", "h");
      await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
      await expectText(page, "Item saved");
      const item = page.getByTestId("item-row").filter({ hasText: "Diseño web" });
      await item.waitFor();
      assert.match(await item.innerText(), /450/);
      await shot("items");

      await go(page, "/documents/new?kind=invoice");
      await pickCustomer(page, "José Muñoz 42");
      // The customer's terms, changed to 14 days in the step before last, set the due date.
      const issue = await page.locator("input[type=date]").nth(0).inputValue();
      const due = new Date(`${issue}T12:00:00`);
      due.setDate(due.getDate() + 14);
      await page.waitForFunction((want) => document.querySelectorAll("input[type=date]")[1]?.value === want, isoDate(due), { timeout: 5000 });
      await page.getByPlaceholder("Item or service").first().fill("Diseño");
      await page.getByRole("option", { name: /Diseño web/ }).click();
      assert.equal(await page.getByLabel("Unit").first().inputValue(), "h");
      await page.getByRole("button", { name: "Save & mark as sent" }).click();
      await page.waitForFunction(() => /^#\/documents\/\d+$/.test(window.location.hash), null, { timeout: 8000 });
      // The document page shows the lines only inside its PDF preview; the editor shows them as fields.
      await page.locator("h1").getByText("Sent", { exact: true }).waitFor();
      await page.getByRole("button", { name: "Edit", exact: true }).click();
      const line = page.getByTestId("line-row").first();
      await line.getByPlaceholder("Item or service").waitFor();
      assert.equal(await line.getByPlaceholder("Item or service").inputValue(), "Diseño web");
      assert.equal(await line.getByLabel("Unit").inputValue(), "h");
      assert.equal(await line.getByLabel("Price").inputValue(), "450.00");
      // The customer bills in euros; the item's default VAT 20% comes with it.
      await page.getByTestId("line-amount").first().filter({ hasText: "€450.00" }).waitFor();
      await page.getByTestId("sticky-total").filter({ hasText: "€540.00" }).waitFor();
      await shot("invoice-with-item");
    },
  ],
  [
    "a monthly recurring invoice that began three months ago catches up with Run now",
    async ({ page, shot }) => {
      await go(page, "/recurring");
      await expectText(page, "No recurring invoices");
      assert.equal(await page.getByRole("button", { name: "Run now" }).count(), 0);
      await page.getByRole("button", { name: "New recurring invoice" }).click();
      await page.locator("#recurring-name").waitFor();
      await page.fill("#recurring-name", "Mantenimiento mensual");
      await pickCustomer(page, "José Muñoz 199");
      assert.equal(await page.inputValue("#recurring-frequency"), "monthly");
      await page.fill("#recurring-start", threeMonthsAgo());
      await page.getByPlaceholder("Item or service").first().fill("Mantenimiento");
      await page.getByLabel("Price", { exact: true }).first().fill("120");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await expectText(page, "Recurring invoice saved");
      await page.waitForFunction(() => /^#\/recurring\/\d+$/.test(window.location.hash));
      await page.getByText(/^Next invoice on/).waitFor();
      await shot("recurring-editor");

      await go(page, "/recurring");
      const row = page.getByTestId("recurring-row").filter({ hasText: "Mantenimiento mensual" });
      await row.waitFor();
      assert.match(await row.innerText(), /Monthly/);
      await page.getByRole("button", { name: "Run now" }).click();
      await expectText(page, "Generated 4 invoices");
      // Cell by cell: the row's text runs the next date ("… 2027") into the count.
      await row.locator("td").filter({ hasText: /^4$/ }).waitFor();
      await page.getByRole("button", { name: "Run now" }).click();
      await expectText(page, "Nothing is due right now");
      await shot("recurring-list");
    },
  ],
  [
    "the generated invoices are in the invoice list and the profile's history",
    async ({ page, shot }) => {
      await go(page, "/invoices");
      const list = page.getByTestId("document-list");
      await list.waitFor();
      const rows = list.locator("tbody tr").filter({ hasText: "José Muñoz 199" });
      await rows.first().waitFor();
      assert.equal(await rows.count(), 4);
      await shot("invoices-list");
      await go(page, "/recurring");
      await page.getByTestId("recurring-row").filter({ hasText: "Mantenimiento mensual" }).click();
      await page.getByTestId("recurring-run").first().waitFor();
      assert.equal(await page.getByTestId("recurring-run").count(), 4);
      await page.getByTestId("recurring-run").first().click();
      await page.waitForFunction(() => /^#\/documents\/\d+$/.test(window.location.hash));
    },
  ],
];
