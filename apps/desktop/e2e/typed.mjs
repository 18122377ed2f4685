// The walk of a French garage owner who types numbers as the French write them and works by
// keyboard in the smallest window: a fuel price with a decimal comma, letters and huge amounts
// refused with nothing saved, terms out of range refused, a number that follows the issue date,
// a missing invoice, unsaved work asked about, and a three-line invoice written without the mouse
// at 980 × 640.
import assert from "node:assert/strict";
import { api, expectText, go } from "./shared-steps.mjs";

export const options = { artifacts: "typed", locale: "fr-FR", viewport: { width: 1280, height: 820 } };

const ids = {};
const prompt = (page) => page.getByRole("dialog", { name: "Quitter sans enregistrer ?" });

/** What has the focus: its test id, id, placeholder, accessible name or text. */
async function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "";
    return el.getAttribute("data-testid") || el.id || el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.textContent.trim();
  });
}

/** Waits until the focus is on `target` (it comes back to a field once a closing list has gone). */
async function expectFocus(page, target) {
  for (let i = 0; i < 30; i++) {
    if ((await focused(page)) === target) return;
    await page.waitForTimeout(100);
  }
  assert.equal(await focused(page), target);
}

/** Presses `key` until the focus is on `target` (at most `limit` times): the user tabbing along. */
async function pressUntil(page, key, target, limit = 40) {
  for (let i = 0; i < limit; i++) {
    if ((await focused(page)) === target) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${target}; the focus is on ${await focused(page)}`);
}

export const scenarios = [
  [
    "a French garage is set up",
    async ({ page, bridge }) => {
      await page.goto(`${bridge.url}/`);
      await expectText(page, "Bienvenue dans Tallyvane", 15000);
      await page.selectOption("#onboarding-country", "FR");
      await page.getByRole("button", { name: "Continuer" }).click();
      await page.fill("#business-name", "Garage Martin");
      await page.getByRole("button", { name: "Commencer à facturer" }).click();
      await page.getByTestId("business-switcher").filter({ hasText: "Garage Martin" }).waitFor();
      const boot = await api(bridge, "bootstrap", {});
      ids.business = boot.businesses[0].id;
      assert.equal(boot.businesses[0].locale, "fr-FR");
      ids.customer = await api(bridge, "save_customer", {
        business_id: ids.business,
        id: null,
        input: { name: "Compagnie Internationale de Mécanique", email: "compta@cim.test", currency: "EUR", language: "fr" },
      });
      await api(bridge, "save_customer", { business_id: ids.business, id: null, input: { name: "Imago Studio", currency: "JPY", language: "fr" } });
      await api(bridge, "set_setting", { business_id: ids.business, key: "numbering.invoice", value: "FA-{YYYY}-{###}" });
    },
  ],
  [
    "a fuel price typed as 1,859 is kept as 1,859 €",
    async ({ page, bridge }) => {
      await go(page, "/items");
      await page.getByRole("button", { name: "Nouvel article" }).first().click();
      await page.fill("#item-name", "Gazole");
      await page.fill("#item-unit", "l");
      await page.fill("#item-price", "1,859");
      await page.getByRole("dialog").getByRole("button", { name: "Enregistrer", exact: true }).click();
      await page.getByRole("cell", { name: "1,859 €" }).waitFor();
      const items = await api(bridge, "list_items", { business_id: ids.business, search: "" });
      assert.equal(items[0].unit_price, "1.859");
    },
  ],
  [
    "payment terms of -5 days are refused on the form, and nothing is saved",
    async ({ page, bridge }) => {
      await go(page, "/customers?new=1");
      await page.fill("#customer-name", "Dupont");
      await page.getByRole("tab", { name: "Préférences de facturation" }).click();
      await page.fill("#customer-terms", "-5");
      await expectText(page, "Saisissez un nombre entier de 0 à 3650");
      await page.getByRole("dialog").getByRole("button", { name: "Enregistrer", exact: true }).click();
      await expectText(page, "Corrigez d'abord les champs signalés en rouge");
      // Closing asks first, and the changes can be dropped.
      await page.keyboard.press("Escape");
      await prompt(page).waitFor();
      await prompt(page).getByRole("button", { name: "Quitter" }).click();
      await page.locator("#customer-name").waitFor({ state: "detached" });
      const all = await api(bridge, "list_customers", { business_id: ids.business, search: "Dupont", archived: false });
      assert.equal(all.length, 0);
    },
  ],
  [
    "1e30 typed as a payment is refused in place and no payment is recorded",
    async ({ page, bridge }) => {
      ids.invoice = await api(bridge, "save_document", {
        business_id: ids.business,
        id: null,
        input: { kind: "invoice", customer_id: ids.customer, issue_date: "2026-01-05", currency: "EUR", status: "sent", lines: [{ name: "Vidange", quantity: "1", unit_price: "89.90" }] },
      });
      await go(page, `/documents/${ids.invoice}`);
      await page.getByRole("button", { name: "Enregistrer un paiement" }).click();
      await page.fill("#payment-amount", "1e30");
      await expectText(page, "Saisissez un nombre, par exemple 1234,50");
      const save = page.getByRole("dialog").getByRole("button", { name: "Enregistrer", exact: true });
      assert.equal(await save.isDisabled(), true);
      await page.locator("#payment-amount").press("Enter");
      await page.fill("#payment-amount", "99999999999999999999");
      await expectText(page, "Ce nombre est trop grand");
      await page.keyboard.press("Escape");
      const payments = await api(bridge, "list_payments", { business_id: ids.business, from: "2000-01-01", to: "2100-12-31" });
      assert.equal(payments.length, 0);
      // Closed, the focus is back on the button that opened the dialog.
      await expectFocus(page, "Enregistrer un paiement");
    },
  ],
  [
    "a payment typed with a decimal comma is recorded with Enter",
    async ({ page, bridge }) => {
      await page.keyboard.press("Enter");
      await page.locator("#payment-amount").waitFor();
      await page.fill("#payment-amount", "50,5");
      await page.locator("#payment-amount").press("Enter");
      await expectText(page, "Paiement enregistré");
      await page.locator("#payment-amount").waitFor({ state: "detached" });
      await expectFocus(page, "Enregistrer un paiement");
      const payments = await api(bridge, "list_payments", { business_id: ids.business, from: "2000-01-01", to: "2100-12-31" });
      assert.deepEqual(payments.map((p) => p.amount), [5050]);
    },
  ],
  [
    "a missing invoice says it is not found and leads back to the list",
    async ({ page }) => {
      await go(page, "/documents/9999");
      await expectText(page, "Introuvable");
      await page.getByRole("button", { name: "Factures" }).click();
      await page.waitForFunction(() => window.location.hash === "#/invoices");
    },
  ],
  [
    "a half-filled invoice is not lost on a sidebar click, Cancel or Back",
    async ({ page }) => {
      await go(page, "/documents/new?kind=invoice");
      await page.getByPlaceholder("Article ou prestation").first().fill("Pneus");
      await page.getByRole("link", { name: "Clients" }).click();
      await prompt(page).waitFor();
      await prompt(page).getByRole("button", { name: "Continuer la saisie" }).click();
      assert.equal(await page.evaluate(() => window.location.hash), "#/documents/new?kind=invoice");
      assert.equal(await page.getByPlaceholder("Article ou prestation").first().inputValue(), "Pneus");
      await page.getByRole("button", { name: "Annuler" }).click();
      await prompt(page).waitFor();
      await prompt(page).getByRole("button", { name: "Continuer la saisie" }).click();
      await page.getByRole("button", { name: "Retour" }).click();
      await prompt(page).getByRole("button", { name: "Quitter" }).click();
      await page.waitForFunction(() => !window.location.hash.startsWith("#/documents/new"));
    },
  ],
  [
    "the pre-filled number follows the issue date until one is typed",
    async ({ page }) => {
      await go(page, "/documents/new?kind=invoice&date=1");
      const number = page.locator("#doc-number");
      await page.waitForFunction(() => /^FA-\d{4}-\d{3}$/.test(document.getElementById("doc-number")?.value ?? ""));
      // The counter stays; the year is the issue date's.
      const counter = (await number.inputValue()).slice(-3);
      await page.fill("#doc-issue-date", "2025-12-20");
      await page.waitForFunction((c) => document.getElementById("doc-number")?.value === `FA-2025-${c}`, counter);
      await number.fill("FA-SPECIAL");
      await page.fill("#doc-issue-date", "2024-06-01");
      await page.waitForTimeout(300);
      assert.equal(await number.inputValue(), "FA-SPECIAL");
      await page.getByRole("button", { name: "Annuler" }).click();
      await prompt(page).getByRole("button", { name: "Quitter" }).click();
      await page.waitForFunction(() => !window.location.hash.startsWith("#/documents/new"));
    },
  ],
  [
    "a year typed past four digits is refused on the date field in French, and nothing is sent",
    async ({ page, bridge, shot }) => {
      await go(page, "/documents/new?kind=invoice&date=2");
      const number = page.locator("#doc-number");
      await page.waitForFunction(() => /^FA-\d{4}-\d{3}$/.test(document.getElementById("doc-number")?.value ?? ""));
      const proposed = await number.inputValue();
      await page.getByTestId("customer-picker").click();
      await page.getByRole("option", { name: /Compagnie/ }).click();
      await page.getByPlaceholder("Article ou prestation").first().fill("Vidange");
      await page.getByLabel("Prix", { exact: true }).first().fill("80");
      // As typed into the field: day and month (12 in either order), then a year with a fifth digit.
      await page.locator("#doc-issue-date").focus();
      await page.keyboard.type("121212026");
      assert.equal(await page.inputValue("#doc-issue-date"), "12026-12-12");
      await expectText(page, "Saisissez une année de 1000 à 9999");
      const before = (await api(bridge, "list_documents", { business_id: ids.business, filter: { kind: "invoice" } })).length;
      await page.getByRole("button", { name: "Enregistrer le brouillon" }).click();
      await expectText(page, "Corrigez d'abord les champs signalés en rouge");
      await shot("year-refused");
      assert.equal((await api(bridge, "list_documents", { business_id: ids.business, filter: { kind: "invoice" } })).length, before);
      // On its way to five digits the year was 1202 for a moment, and the number followed it; a
      // corrected year takes it back.
      await page.fill("#doc-issue-date", "2026-12-12");
      await page.waitForFunction((p) => document.getElementById("doc-number")?.value === p, proposed);
      assert.equal(await page.getByText("Saisissez une année de 1000 à 9999").count(), 0);
      await page.getByRole("button", { name: "Annuler" }).click();
      await prompt(page).getByRole("button", { name: "Quitter" }).click();
      await page.waitForFunction(() => !window.location.hash.startsWith("#/documents/new"));
    },
  ],
  [
    "at 980 × 640 a three-line invoice is written by keyboard alone",
    async ({ page, bridge, shot }) => {
      await page.setViewportSize({ width: 980, height: 640 });
      await go(page, "/documents/new?kind=invoice&keys=1");
      // The editor starts in its first field, the customer.
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "customer-picker");
      await page.keyboard.press("Enter");
      await page.keyboard.type("internationale");
      await page.keyboard.press("Enter");
      await page.getByTestId("customer-picker").filter({ hasText: "Compagnie Internationale" }).waitFor();
      await expectFocus(page, "customer-picker");

      // Line 1: the fuel, chosen from the suggestions with the arrows, 40 litres.
      await pressUntil(page, "Tab", "Article ou prestation");
      await page.keyboard.type("gaz");
      await page.getByTestId("item-suggestions").waitFor();
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      assert.equal(await page.getByPlaceholder("Article ou prestation").first().inputValue(), "Gazole");
      await pressUntil(page, "Tab", "Qté");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("40");

      // Line 2: added with Enter on "Add line"; the focus goes to its name.
      await pressUntil(page, "Tab", "Ajouter une ligne");
      await page.keyboard.press("Enter");
      await expectFocus(page, "Article ou prestation");
      await page.keyboard.type("Vidange moteur");
      await page.keyboard.press("Escape");
      await pressUntil(page, "Tab", "Prix");
      await page.keyboard.type("89,90");
      // A line discount of 10 %, reached with Tab.
      await pressUntil(page, "Tab", "Ajouter une remise");
      await page.keyboard.press("Enter");
      await expectFocus(page, "Remise");
      await page.keyboard.type("10");

      // Line 3.
      await pressUntil(page, "Tab", "Ajouter une ligne");
      await page.keyboard.press("Enter");
      await page.keyboard.type("Main-d'œuvre");
      await page.keyboard.press("Escape");
      await pressUntil(page, "Tab", "Qté");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("1,5");
      await pressUntil(page, "Tab", "Prix");
      await page.keyboard.type("60");
      await page.keyboard.press("Tab");

      await page.getByTestId("line-amount").nth(2).filter({ hasText: "90,00 €" }).waitFor();
      await page.getByTestId("line-amount").nth(1).filter({ hasText: "80,91 €" }).waitFor();
      await page.getByTestId("line-amount").nth(0).filter({ hasText: "74,36 €" }).waitFor();
      await page.getByTestId("line-row").first().scrollIntoViewIfNeeded();
      await shot("editor-980x640-lines");
      await page.evaluate(() => document.getElementById("main-scroll").scrollTo(0, 0));
      await shot("editor-980x640-top");

      // The name keeps its room at the smallest window, with the discount column shown.
      const nameWidth = await page.getByPlaceholder("Article ou prestation").first().evaluate((el) => el.getBoundingClientRect().width);
      assert.ok(nameWidth >= 200, `the item name is only ${nameWidth}px wide`);

      // Saved from the header's button, reached backwards from the first field.
      await page.getByTestId("customer-picker").focus();
      await pressUntil(page, "Shift+Tab", "Enregistrer et marquer comme envoyé");
      await page.keyboard.press("Enter");
      await expectText(page, "Facture : enregistré");
      const saved = await page.evaluate(() => Number(window.location.hash.match(/^#\/documents\/(\d+)$/)?.[1]));
      const doc = await api(bridge, "get_document", { business_id: ids.business, id: saved });
      const stored = doc.lines.map((l) => [l.name, l.quantity, l.unit_price, l.discount_value, l.amount]);
      const typed = [
        ["Gazole", "40", "1.859", null, 7436],
        ["Vidange moteur", "1", "89.90", "10", 8091],
        ["Main-d'œuvre", "1.5", "60.00", null, 9000],
      ];
      assert.deepEqual(stored, typed, `stored ${JSON.stringify(stored)}`);
      // After the save the focus is in the page, not lost on its body.
      assert.notEqual(await focused(page), "");
    },
  ],
  [
    "the editor with discounts at 980 × 640, for a look",
    async ({ page, shot }) => {
      await go(page, "/documents/new?kind=invoice&look=1");
      const first = page.getByTestId("line-row").first();
      await first.getByPlaceholder("Article ou prestation").fill("Gazole super sans plomb 98 — plein du véhicule de courtoisie");
      await first.getByPlaceholder("Description (facultative)").fill("Relevé au compteur : 40 litres à la pompe n° 3");
      await first.getByLabel("Prix", { exact: true }).fill("1,859");
      await first.getByLabel("Qté", { exact: true }).fill("40");
      await first.getByRole("button", { name: "Ajouter une remise" }).click();
      await first.getByLabel("Remise", { exact: true }).fill("5");
      await page.getByRole("button", { name: "Ajouter une ligne" }).click();
      const second = page.getByTestId("line-row").nth(1);
      await second.getByPlaceholder("Article ou prestation").fill("Vidange");
      await second.getByLabel("Prix", { exact: true }).fill("1e30");
      await page.getByRole("button", { name: "+ Ajouter une remise" }).click();
      await page.keyboard.type("3");
      await first.scrollIntoViewIfNeeded();
      await shot("editor-980x640-discounts");
      await page.evaluate(() => document.getElementById("main-scroll").scrollTo(0, 0));
      await shot("editor-980x640-discounts-top");
      await page.setViewportSize({ width: 1280, height: 820 });
      await shot("editor-1280x820-discounts");
      await page.getByRole("link", { name: "Factures" }).click();
      await prompt(page).getByRole("button", { name: "Quitter" }).click();
      await page.waitForFunction(() => window.location.hash === "#/invoices");
    },
  ],
  [
    "the recurring editor at 980 × 640, for a look",
    async ({ page, shot }) => {
      await page.setViewportSize({ width: 980, height: 640 });
      await go(page, "/recurring/new");
      await page.fill("#recurring-max", "0");
      await expectText(page, "Saisissez un nombre entier de 1 à 100000");
      await shot("recurring-980x640");
    },
  ],
];
