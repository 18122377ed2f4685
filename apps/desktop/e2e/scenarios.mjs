// The walk of a new user: onboarding, the frame, numbering, language, appearance, reload.
import assert from "node:assert/strict";
import { api, expectText, go, toastsGone } from "./shared-steps.mjs";

const year = new Date().getFullYear();

async function openSettings(page, tab) {
  await go(page, `/settings?tab=${tab}`);
}

export const scenarios = [
  [
    "a first start opens the onboarding",
    async ({ page, bridge, shot }) => {
      await page.goto(`${bridge.url}/`);
      await expectText(page, "Welcome to Tallyvane", 15000);
      assert.equal(new URL(page.url()).hash, "#/onboarding");
      await shot("onboarding-light");
    },
  ],
  [
    "the Spanish preset lists its tax rates and fills the details",
    async ({ page }) => {
      await page.selectOption("#onboarding-country", "ES");
      const taxes = page.getByTestId("preset-taxes");
      await taxes.waitFor();
      assert.match(await taxes.innerText(), /IVA/);
      await page.getByRole("button", { name: "Continue" }).click();
      await expectText(page, "Your business details");
      assert.equal(await page.locator("select").nth(1).inputValue(), "es-ES");
      await page.fill("#business-name", "Estudio Sol");
      await page.getByRole("button", { name: "Start invoicing" }).click();
    },
  ],
  [
    "the new business is active in the frame",
    async ({ page, shot }) => {
      await page.getByTestId("business-switcher").filter({ hasText: "Estudio Sol" }).waitFor();
      assert.equal(new URL(page.url()).hash, "#/");
      assert.equal(await page.getByRole("link", { name: "Dashboard" }).getAttribute("aria-current"), "page");
      await page.getByTestId("business-switcher").click();
      await expectText(page, "Add business");
      await page.keyboard.press("Escape");
      await shot("frame-light");
    },
  ],
  [
    "numbering shows live previews and keeps a changed pattern",
    async ({ page, shot }) => {
      await openSettings(page, "numbering");
      await page.getByTestId("preview-invoice").filter({ hasText: "INV-0042" }).waitFor();
      await page.getByTestId("preview-quote").filter({ hasText: "QUO-0042" }).waitFor();
      await page.fill("#pattern-invoice", "FAC-{YYYY}-{####}");
      await page.getByTestId("preview-invoice").filter({ hasText: `FAC-${year}-0042` }).waitFor();
      await shot("settings-light");
      await page.getByRole("button", { name: "Save changes" }).click();
      await expectText(page, "Settings saved");
    },
  ],
  [
    "a pattern without counter is refused and shown",
    async ({ page }) => {
      await page.fill("#pattern-quote", "QUO-");
      await page.getByRole("button", { name: "Save changes" }).click();
      await expectText(page, "The number format must include a counter such as {####}");
      await page.fill("#pattern-quote", "QUO-{####}");
    },
  ],
  [
    "a pattern typed and left by another tab or by the sidebar is asked about, kept on staying and dropped on leaving",
    async ({ page, bridge, shot }) => {
      const typed = "RE-{YYYY}-{####}-X";
      const question = page.getByRole("dialog", { name: "Leave without saving?" });
      const answer = async (button) => {
        await question.getByRole("button", { name: button, exact: true }).click();
        await question.waitFor({ state: "hidden" });
      };
      const stored = async () => (await api(bridge, "get_settings", { business_id: 1 }))["numbering.invoice"];
      await toastsGone(page);
      await page.fill("#pattern-invoice", typed);

      for (const leave of [() => page.getByRole("tab", { name: "Taxes" }).click(), () => page.getByRole("link", { name: "Invoices" }).click()]) {
        await leave();
        await question.waitFor();
        await shot("settings-leave-question");
        await answer("Keep editing");
        assert.equal(new URL(page.url()).hash, "#/settings?tab=numbering");
        assert.equal(await page.inputValue("#pattern-invoice"), typed);
      }

      await page.getByRole("tab", { name: "Taxes" }).click();
      await answer("Leave");
      await page.waitForFunction(() => window.location.hash === "#/settings?tab=taxes");
      await page.getByRole("tab", { name: "Numbering & defaults" }).click();
      await page.locator("#pattern-invoice").waitFor();
      assert.notEqual(await page.inputValue("#pattern-invoice"), typed);

      await page.fill("#pattern-invoice", typed);
      await page.getByRole("link", { name: "Invoices" }).click();
      await answer("Leave");
      await page.waitForFunction(() => window.location.hash === "#/invoices");
      assert.equal(await stored(), "FAC-{YYYY}-{####}");
    },
  ],
  [
    "a saved pattern and a saved body font are what their tabs show when opened again at once",
    async ({ page, bridge }) => {
      const question = page.getByRole("dialog", { name: "Leave without saving?" });
      const saveNow = async () => {
        await toastsGone(page);
        await page.getByRole("button", { name: "Save changes" }).click();
        await expectText(page, "Settings saved");
      };
      const viaTaxes = async (tab) => {
        await page.getByRole("tab", { name: "Taxes" }).click();
        await expectText(page, "Calculation");
        await page.getByRole("tab", { name: tab }).click();
      };
      await openSettings(page, "numbering");
      await page.getByTestId("preview-invoice").filter({ hasText: `FAC-${year}-0042` }).waitFor();
      await page.fill("#pattern-credit_note", "GS-{####}");
      await saveNow();
      await viaTaxes("Numbering & defaults");
      await page.locator("#pattern-credit_note").waitFor();
      assert.equal(await page.inputValue("#pattern-credit_note"), "GS-{####}");
      assert.equal(await question.count(), 0);

      await page.getByRole("tab", { name: "Invoice design" }).click();
      const font = page.getByLabel("Body font", { exact: true });
      await font.selectOption("Lato");
      await saveNow();
      await viaTaxes("Invoice design");
      await font.waitFor();
      assert.equal(await font.inputValue(), "Lato");
      await page.fill("#design-accent", "#ff0000");
      await saveNow();
      const theme = (await api(bridge, "get_settings", { business_id: 1 })).theme;
      assert.deepEqual([theme.font, theme.accent], ["Lato", "#ff0000"]);
    },
  ],
  [
    "the window's Back on a tab with an edit asks each time, and once left goes one entry back",
    async ({ page }) => {
      const question = page.getByRole("dialog", { name: "Leave without saving?" });
      const at = (hash) => page.waitForFunction((h) => window.location.hash === h, hash);
      await go(page, "/customers");
      await at("#/customers");
      await openSettings(page, "business");
      await page.locator("#business-name").waitFor();
      await openSettings(page, "numbering");
      await page.locator("#pattern-invoice").waitFor();
      await page.fill("#pattern-invoice", "RE-{####}");

      await page.evaluate(() => window.history.back());
      await question.waitFor();
      await question.getByRole("button", { name: "Keep editing", exact: true }).click();
      await question.waitFor({ state: "hidden" });
      assert.equal(new URL(page.url()).hash, "#/settings?tab=numbering");
      assert.equal(await page.inputValue("#pattern-invoice"), "RE-{####}");

      await page.evaluate(() => window.history.back());
      await question.getByRole("button", { name: "Leave", exact: true }).click();
      await at("#/settings?tab=business");
      await page.locator("#business-name").waitFor();
      await page.evaluate(() => window.history.back());
      await at("#/customers");
    },
  ],
  [
    "the support card's chat button is green on white text in the light and the dark appearance",
    async ({ page, shot }) => {
      await openSettings(page, "preferences");
      await toastsGone(page);
      const chat = page.getByRole("button", { name: /^Chat on WhatsApp · / });
      const look = () => chat.evaluate((b) => [getComputedStyle(b).backgroundColor, getComputedStyle(b).color]);
      for (const theme of ["light", "dark"]) {
        await page.selectOption("#prefs-theme", theme);
        await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, theme === "dark");
        await chat.scrollIntoViewIfNeeded();
        assert.deepEqual(await look(), ["rgb(37, 211, 102)", "rgb(255, 255, 255)"], theme);
        await shot(`support-card-${theme}`);
      }
      await page.selectOption("#prefs-theme", "light");
    },
  ],
  [
    "the dark appearance applies at once",
    async ({ page, shot }) => {
      await openSettings(page, "preferences");
      await page.selectOption("#prefs-theme", "dark");
      await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
      await shot("settings-dark");
      await go(page, "/");
      await page.getByRole("link", { name: "Dashboard" }).waitFor();
      await shot("frame-dark");
      await go(page, "/onboarding");
      await expectText(page, "Welcome to Tallyvane");
      await shot("onboarding-dark");
    },
  ],
  [
    "switching the language to German changes every text",
    async ({ page }) => {
      await openSettings(page, "preferences");
      await page.selectOption("#prefs-language", "de");
      await expectText(page, "Darstellung & Sprache");
      await page.getByRole("link", { name: "Rechnungen" }).waitFor();
      await expectText(page, "Einstellungen");
    },
  ],
  [
    "after a reload everything is kept",
    async ({ page }) => {
      await page.reload();
      await page.getByTestId("business-switcher").filter({ hasText: "Estudio Sol" }).waitFor({ timeout: 15000 });
      await page.getByRole("link", { name: "Rechnungen" }).waitFor();
      assert.ok(await page.evaluate(() => document.documentElement.classList.contains("dark")));
      await openSettings(page, "numbering");
      await page.getByTestId("preview-invoice").filter({ hasText: `FAC-${year}-0042` }).waitFor();
      assert.equal(await page.inputValue("#pattern-invoice"), "FAC-{YYYY}-{####}");
      await openSettings(page, "business");
      assert.equal(await page.inputValue("#business-name"), "Estudio Sol");
      assert.equal(await page.inputValue("#business-locale"), "es-ES");
    },
  ],
];
