// The walk of the screens at the window's smallest size (980×640) and at 1280×820, in each of the
// five languages: every filter shows its whole value, no two controls overlap, nothing runs out of
// its card or widens the page, the design tab keeps its preview beside the form, every row of a long
// list is drawn at the height the list gives it and the end of the page shows the list's last row,
// which clears the floating support button, and every label names its control.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, createBusiness, go } from "./shared-steps.mjs";

export const options = { artifacts: "layout", viewport: { width: 1280, height: 820 } };

// Screenshots of every screen at each size and language, for a person to look at: many and large,
// so they go to a temporary folder (or TALLYVANE_LAYOUT_SHOTS) rather than the test artifacts.
const shots = process.env.TALLYVANE_LAYOUT_SHOTS || join(tmpdir(), "tallyvane-layout");
mkdirSync(shots, { recursive: true });

const SMALL = { width: 980, height: 640 };
const LARGE = { width: 1280, height: 820 };
const LANGUAGES = ["en", "es", "pt", "fr", "de"];

const ids = {};

/** What is wrong with the screen as drawn: a list of sentences, empty when nothing is. Runs in the
 *  page; `values`: each control shows its whole value; `texts`: no text is cut with an ellipsis
 *  and no badge wraps. */
function problemsInPage({ values, texts }) {
  const problems = [];
  // The frame's scrolled main area; the welcome screen has none, and its page scrolls.
  const main = document.getElementById("main-scroll") ?? document.scrollingElement;
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden" && !el.closest("[aria-hidden=true]");
  };
  const name = (el) => {
    const label = el.labels?.[0]?.textContent || el.getAttribute("aria-label") || el.placeholder || el.textContent || "";
    return `${el.tagName.toLowerCase()} "${label.trim().slice(0, 40)}"`;
  };

  for (const el of [document.scrollingElement, main]) {
    if (el.scrollWidth > el.clientWidth) problems.push(`${el.id || el.tagName} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
  }

  const controls = [...main.querySelectorAll("input, select, textarea, button, a[href], [role=combobox]")].filter(shown);
  const pen = document.createElement("canvas").getContext("2d");
  const mainBox = main.getBoundingClientRect();
  for (const c of controls) {
    const s = getComputedStyle(c);
    const box = c.getBoundingClientRect();
    if (box.left < mainBox.left - 0.5 || box.right > mainBox.left + main.clientWidth + 0.5) problems.push(`${name(c)} runs out of the page`);
    const card = c.closest(".rounded-xl.border");
    if (card) {
      const r = card.getBoundingClientRect();
      if (box.left < r.left - 0.5 || box.right > r.right + 0.5) problems.push(`${name(c)} runs out of its card`);
    }
    // The whole value (or, while empty, the whole placeholder) fits the box's text room: a
    // select's chosen option measured against its box, a text field's own overflow (which also
    // counts the room a search field keeps for its clear button).
    if (values && c.tagName === "SELECT") {
      const text = c.selectedOptions[0]?.text ?? "";
      pen.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const room = c.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const width = pen.measureText(text).width;
      if (width > room + 0.5) problems.push(`${name(c)} shows ${Math.floor(room)} px of "${text}" (${Math.ceil(width)} px)`);
    }
    if (values && c.tagName === "INPUT" && /^(text|search|email|tel|url|number)$/.test(c.type)) {
      const empty = c.value === "" && c.placeholder !== "";
      // Set and taken back without an input event, so the page never sees it.
      if (empty) c.value = c.placeholder;
      if (c.scrollWidth > c.clientWidth) problems.push(`${name(c)} cuts "${c.value}" (${c.scrollWidth} > ${c.clientWidth})`);
      if (empty) c.value = "";
    }
    if ((c.tagName === "BUTTON" || c.type === "date") && c.scrollWidth > c.clientWidth + 1) problems.push(`${name(c)} is cut (${c.scrollWidth} > ${c.clientWidth})`);
    // Every control has a name: its label, an aria-label, a title, its placeholder or its own text.
    const named =
      c.labels?.length ||
      ["aria-label", "aria-labelledby", "title", "placeholder"].some((a) => c.getAttribute(a)) ||
      (c.tagName !== "INPUT" && c.tagName !== "SELECT" && c.textContent.trim());
    if (!named) problems.push(`${name(c)} has no name`);
  }
  for (const label of main.querySelectorAll("label")) {
    if (shown(label) && !label.control) problems.push(`the label "${label.textContent.trim()}" names no control`);
  }
  // No two controls overlap (one inside the other, as an input's own button, does not count).
  for (let i = 0; i < controls.length; i++) {
    for (let j = i + 1; j < controls.length; j++) {
      const [a, b] = [controls[i], controls[j]];
      if (a.contains(b) || b.contains(a)) continue;
      const [p, q] = [a.getBoundingClientRect(), b.getBoundingClientRect()];
      const x = Math.min(p.right, q.right) - Math.max(p.left, q.left);
      const y = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
      if (x > 1 && y > 1) problems.push(`${name(a)} and ${name(b)} overlap`);
    }
  }
  // A badge (a status in a list) stays inside its card.
  for (const badge of main.querySelectorAll(".rounded-full.px-2")) {
    const card = badge.closest(".rounded-xl.border");
    if (!shown(badge) || !card) continue;
    if (badge.getBoundingClientRect().right > card.getBoundingClientRect().right + 0.5) problems.push(`the badge "${badge.textContent.trim()}" runs out of its card`);
  }
  if (!texts) return problems;
  // Texts cut with an ellipsis, and badges broken over two lines. A long free text (a name, a
  // reference) in a list's row may be cut where its title shows it whole.
  for (const el of main.querySelectorAll("*")) {
    if (!shown(el) || el.children.length > 0 || (el.title !== "" && el.title === el.textContent)) continue;
    const s = getComputedStyle(el);
    if (s.textOverflow === "ellipsis" && el.scrollWidth > el.clientWidth + 1) problems.push(`"${el.textContent.trim().slice(0, 40)}" is cut`);
  }
  for (const badge of main.querySelectorAll(".rounded-full.px-2")) {
    if (shown(badge) && badge.getBoundingClientRect().height > 24) problems.push(`the badge "${badge.textContent.trim()}" wraps`);
  }
  for (const title of main.querySelectorAll("h1, h3")) {
    const s = getComputedStyle(title);
    if (shown(title) && title.getBoundingClientRect().height > parseFloat(s.lineHeight) * 1.5 && title.textContent.length < 40) {
      problems.push(`the title "${title.textContent.trim()}" wraps`);
    }
  }
  return problems;
}

/** The labels that name no control and the controls without a name, on the whole page (dialogs
 *  included). Runs in the page. */
function unnamedInPage() {
  const problems = [];
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
  };
  for (const label of document.querySelectorAll("label")) {
    if (shown(label) && !label.control) problems.push(`the label "${label.textContent.trim()}" names no control`);
  }
  for (const c of document.querySelectorAll("input, select, textarea, button, [role=switch]")) {
    if (!shown(c)) continue;
    const named =
      c.labels?.length ||
      ["aria-label", "aria-labelledby", "title", "placeholder"].some((a) => c.getAttribute(a)) ||
      (c.tagName !== "INPUT" && c.tagName !== "SELECT" && c.textContent.trim());
    if (!named) problems.push(`a ${c.tagName.toLowerCase()} (${c.id || c.className.slice(0, 40)}) has no name`);
  }
  return problems;
}

async function checkNames(page, where) {
  await page.waitForTimeout(200);
  const problems = await page.evaluate(unnamedInPage);
  assert.deepEqual(problems, [], `${where}:\n  ${problems.join("\n  ")}`);
}

/** Asserts the screen as drawn has no problem; `extra` are ones that screen's own checks found. */
async function checkScreen(page, where, { values = true, texts = true, extra = [] } = {}) {
  // Let the fonts and the queries' answers settle before measuring.
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  const problems = [...(await page.evaluate(problemsInPage, { values, texts })), ...extra];
  assert.deepEqual(problems, [], `${where}:\n  ${problems.join("\n  ")}`);
}

async function size(page, viewport) {
  await page.setViewportSize(viewport);
  await page.waitForTimeout(100);
}

/** Chooses the interface language and waits until the page speaks it. */
async function language(page, code) {
  await go(page, "/settings?tab=preferences");
  await page.locator("#prefs-language").selectOption(code);
  const nav = JSON.parse(readFileSync(join(import.meta.dirname, `../src/i18n/locales/${code}/nav.json`), "utf8"));
  await page.locator("main h1").getByText(nav.settings, { exact: true }).waitFor();
}

const SCREENS = {
  async statements(page) {
    await go(page, `/statements?customer=${ids.customer}`);
    await page.locator("#statement-period").waitFor();
    await page.getByTestId("statement-totals").waitFor();
    return [];
  },
  // A customer of one currency: the currency select lists every currency by its whole name.
  async statementOfOneCurrency(page) {
    await go(page, `/statements?customer=${ids.dollarCustomer}`);
    await page.locator("#statement-period").waitFor();
    await page.getByTestId("statement-totals").waitFor();
    return [];
  },
  async reports(page) {
    await go(page, "/reports");
    await page.getByTestId("report-card").waitFor();
    await page.locator("#report-period").waitFor();
    return [];
  },
  async design(page, viewport, picture) {
    await go(page, "/settings?tab=design");
    const preview = page.getByTestId("design-preview");
    await preview.locator("img").waitFor({ timeout: 30000 });
    const form = page.getByTestId("design-form");
    const [f, p] = [await form.boundingBox(), await preview.boundingBox()];
    const problems = [];
    if (p.x < f.x + f.width) problems.push(`the preview starts at x ${p.x}, left of the form's right edge ${f.x + f.width}`);
    if (p.y > viewport.height / 2) problems.push(`the preview starts ${p.y} px down`);
    // Scrolled down to the layout card, the form goes on beside the preview, which stays in view.
    await page.getByTestId("design-form").locator(":scope > :nth-child(3)").evaluate((card) => card.scrollIntoView({ block: "start" }));
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(shots, `${picture}-scrolled.png`) });
    const q = await preview.boundingBox();
    if (q.y < 0 || q.y > viewport.height / 2) problems.push(`scrolled down, the preview is at y ${q.y}`);
    await page.locator("#main-scroll").evaluate((main) => (main.scrollTop = 0));
    return problems;
  },
  async dashboard(page) {
    await go(page, "/");
    const select = page.getByTestId("dashboard-currency");
    await select.waitFor();
    // The buttons beside the currency stay on its row, right of it.
    const [s, b] = [await select.boundingBox(), await select.locator("xpath=following::button[1]").boundingBox()];
    return Math.abs(s.y - b.y) > 1 || b.x > s.x + s.width + 16 ? [`the currency's box is at ${s.x},${s.y}, the next button at ${b.x},${b.y}`] : [];
  },
  async expenses(page) {
    await go(page, "/expenses");
    await page.locator("#expenses-period").waitFor();
    return [];
  },
  async editor(page) {
    await go(page, "/documents/new?kind=invoice");
    await page.getByTestId("customer-picker").waitFor();
    return [];
  },
  async payments(page, _viewport, picture) {
    await go(page, "/payments");
    await page.getByTestId("payment-list").waitFor();
    return lastRowClear(page, "[data-testid=payment-list] tbody tr:not([aria-hidden])", picture, ["payment-list"]);
  },
  async invoices(page, _viewport, picture) {
    await go(page, "/invoices");
    await page.getByTestId("document-list").waitFor();
    return lastRowClear(page, "[data-testid=document-list] tbody tr:not([aria-hidden])", picture, ["document-list"]);
  },
  // More quotes than one window of the list reads, each with a company line: the rows at the end
  // are drawn before they are read, at the height they keep once read.
  async quotes(page, _viewport, picture) {
    await go(page, "/quotes");
    await page.getByTestId("document-list").waitFor();
    return lastRowClear(page, "[data-testid=document-list] tbody tr:not([aria-hidden])", picture, ["document-list"]);
  },
  // A customer of many documents and payments: the page ends with the payments' list.
  async customer(page, _viewport, picture) {
    await go(page, `/customers/${ids.customer}`);
    await page.getByTestId("customer-payments").waitFor();
    return lastRowClear(page, "[data-testid=customer-payments] tbody tr:not([aria-hidden])", picture, ["customer-documents", "customer-payments"]);
  },
  async customers(page, _viewport, picture) {
    await go(page, "/customers");
    await page.getByTestId("customer-row").first().waitFor();
    return lastRowClear(page, "[data-testid=customer-row]", picture);
  },
};

/** What is wrong with the rows of the long lists (tables by test id) as drawn: a list draws only
 *  the rows in view and places them by the heights it gives them, so a row whose text wraps or grows
 *  past its given height moves every row under it from where the list thinks it is. Runs in the page. */
function listRowsInPage(lists) {
  const problems = [];
  for (const list of lists) {
    const rows = document.querySelectorAll(`[data-testid=${list}] > tbody > tr:not([aria-hidden])`);
    rows.forEach((row, i) => {
      const given = parseFloat(row.style.height);
      const drawn = row.getBoundingClientRect().height;
      if (!(Math.abs(drawn - given) <= 1)) {
        problems.push(`${list}: the row "${row.textContent.trim().slice(0, 40)}" (drawn ${i + 1}) is ${drawn} px high, given ${given}`);
      }
      // A short text kept on one line (a date, an amount, a status) fits its column whole: wider, it
      // would run over its neighbour.
      for (const [column, cell] of [...row.cells].entries()) {
        if (getComputedStyle(cell).textOverflow !== "ellipsis" && cell.scrollWidth > cell.clientWidth + 1) {
          problems.push(`${list}: "${cell.textContent.trim().slice(0, 30)}" needs ${cell.scrollWidth} px of column ${column + 1}'s ${cell.clientWidth}`);
        }
      }
    });
  }
  return problems;
}

/** Scrolls to the end of the page; says whether each list's rows keep their heights at the top and
 *  at the end, whether the end shows the last list's last row, and whether the floating support
 *  button covers the last of `rows`. `lists`: the long lists' test ids, the last one ending the page. */
async function lastRowClear(page, rows, picture, lists = []) {
  const problems = await page.evaluate(listRowsInPage, lists);
  await page.evaluate(() => {
    const main = document.getElementById("main-scroll");
    main.scrollTop = main.scrollHeight;
  });
  await page.waitForTimeout(300);
  // Rows drawn before their window is read are read by now.
  await page.waitForFunction(() => !document.querySelector("tbody tr[aria-busy]"), null, { timeout: 5000 });
  await page.screenshot({ path: join(shots, `${picture}-end.png`) });
  problems.push(...(await page.evaluate(listRowsInPage, lists)));
  const [row, button, last] = await page.evaluate(
    ([selector, list]) => {
      const drawn = document.querySelectorAll(selector);
      const box = (el) => el && JSON.parse(JSON.stringify(el.getBoundingClientRect()));
      // The table's last row is drawn (no spacer stands for rows after it), read, and in view.
      if (!list) return [box(drawn[drawn.length - 1]), box(document.querySelector("button.fixed")), true];
      const end = document.querySelector(`[data-testid=${list}] > tbody > tr:last-child`);
      const main = document.getElementById("main-scroll").getBoundingClientRect();
      const shown = end && !end.hasAttribute("aria-hidden") && !end.hasAttribute("aria-busy") && end.getBoundingClientRect().bottom <= main.bottom + 1;
      return [box(drawn[drawn.length - 1]), box(document.querySelector("button.fixed")), shown];
    },
    [rows, lists.at(-1)],
  );
  assert.ok(row && button, `no row (${rows}) or no support button`);
  await page.evaluate(() => (document.getElementById("main-scroll").scrollTop = 0));
  if (!last) problems.push(`the end of the page does not show the last row of ${lists.at(-1)}`);
  if (row.bottom > button.top && row.right > button.left) problems.push(`the support button covers the last row (${rows})`);
  return problems;
}

export const scenarios = [
  [
    "the welcome screen in each language",
    async ({ page, bridge }) => {
      await page.goto(`${bridge.url}/`);
      await page.locator("#onboarding-language").waitFor({ timeout: 15000 });
      for (const viewport of [LARGE, SMALL]) {
        await size(page, viewport);
        for (const code of LANGUAGES) {
          await page.locator("#onboarding-language").selectOption(code);
          await page.screenshot({ path: join(shots, `${code}-${viewport.width}-welcome.png`) });
          await checkScreen(page, `welcome in ${code} at ${viewport.width}`, { texts: viewport === LARGE });
          await page.locator("div.flex.justify-end > button").click();
          await page.locator("#business-name").waitFor();
          await page.screenshot({ path: join(shots, `${code}-${viewport.width}-details.png`) });
          await checkScreen(page, `business details in ${code} at ${viewport.width}`, { texts: viewport === LARGE });
          await page.locator("form button[type=button]").first().click();
        }
      }
      await page.locator("#onboarding-language").selectOption("en");
      await size(page, LARGE);
    },
  ],
  [
    "a business with customers, invoices in two currencies and payments",
    async ({ page, bridge }) => {
      await createBusiness(page, bridge, { country: "DE", name: "Nordlicht Werkstatt" });
      const b = (ids.business = (await api(bridge, "bootstrap", {})).businesses[0].id);
      ids.customer = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Acme Ltd" } });
      ids.dollarCustomer = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Dollar Diner", currency: "USD" } });
      for (let i = 1; i <= 30; i++) await api(bridge, "save_customer", { business_id: b, id: null, input: { name: `Customer ${i}`, email: `c${i}@example.com` } });
      // Long names, a company under the name, large sums and long references: what makes a row's
      // texts wrap or grow in the lists.
      const long = await api(bridge, "save_customer", {
        business_id: b,
        id: null,
        input: { name: "Maximiliane Josefine von Hohenzollern-Sigmaringen", company: "Internationale Handelsgesellschaft für Werkzeugmaschinen mbH" },
      });
      const today = new Date().toISOString().slice(0, 10);
      for (let i = 0; i < 30; i++) {
        const currency = i % 3 === 0 ? "USD" : "EUR";
        const large = i % 5 === 0;
        const doc = await api(bridge, "save_document", {
          business_id: b,
          id: null,
          input: {
            kind: "invoice",
            customer_id: i % 10 === 5 ? long : ids.customer,
            status: "sent",
            issue_date: today,
            due_date: today,
            currency,
            lines: [{ name: "Service", quantity: "1", unit_price: large ? "1234567.89" : "100" }],
          },
        });
        // Every invoice part paid, some twice: the customer's payments run past a screen.
        const reference = i % 4 === 0 ? "SEPA-RF18-5390-0754-7034-2026-000123" : null;
        await api(bridge, "add_payment", { business_id: b, document_id: doc, input: { date: today, amount: 4000, method: "bank_transfer", reference } });
        if (i % 2 === 0) await api(bridge, "add_payment", { business_id: b, document_id: doc, input: { date: today, amount: 1000, method: "bank_transfer" } });
      }
      for (let i = 0; i < 250; i++) {
        await api(bridge, "save_document", {
          business_id: b,
          id: null,
          input: { kind: "quote", customer_id: long, status: "sent", issue_date: today, valid_until: today, currency: "EUR", lines: [{ name: "Service", quantity: "1", unit_price: "100" }] },
        });
      }
      // The page's cache knows nothing of what went to the back end directly.
      await page.reload();
      await page.getByTestId("business-switcher").waitFor();
    },
  ],
  [
    "every label of the forms and dialogs names its control, and every control has a name",
    async ({ page }) => {
      for (const tab of ["business", "design", "taxes", "numbering", "email", "backups", "preferences"]) {
        await go(page, `/settings?tab=${tab}`);
        await page.locator("[role=tab][aria-selected=true]").waitFor();
        await page.locator("main .rounded-xl.border").first().waitFor();
        await checkNames(page, `the settings tab ${tab}`);
      }
      await page.locator("#backup-folder").waitFor({ state: "detached" }).catch(() => {});
      for (const [route, button, heading] of [
        ["/customers", "New customer", "New customer"],
        ["/items", "New item", "New item"],
        ["/expenses", "New expense", "New expense"],
      ]) {
        await go(page, route);
        await page.getByRole("button", { name: button }).first().click();
        await page.getByRole("dialog").getByRole("heading", { name: heading }).waitFor();
        await checkNames(page, `the dialog ${heading}`);
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
      for (const route of ["/recurring/new", "/documents/new?kind=invoice"]) {
        await go(page, route);
        await page.getByTestId("customer-picker").waitFor();
        const more = page.getByRole("button", { name: "Currency, language, tax options & design" });
        if (await more.count()) await more.click();
        await checkNames(page, route);
      }
      // The label above the backup folder gives its field a name; the button beside it has its own.
      await go(page, "/settings?tab=backups");
      await page.getByLabel("Backup folder").waitFor();
      await page.getByRole("button", { name: "Choose a folder…" }).waitFor();
      // A click on a label puts its control in focus.
      await page.getByText("Frequency", { exact: true }).click();
      assert.equal(await page.evaluate(() => document.activeElement?.id), "backup-frequency");
    },
  ],
  ...LANGUAGES.flatMap((code) =>
    [LARGE, SMALL].map((viewport) => [
      `the screens in ${code} at ${viewport.width}×${viewport.height}`,
      async ({ page }) => {
        await size(page, viewport);
        if (viewport === LARGE) await language(page, code);
        for (const [screen, open] of Object.entries(SCREENS)) {
          const picture = `${code}-${viewport.width}-${screen}`;
          const extra = await open(page, viewport, picture);
          await page.screenshot({ path: join(shots, `${picture}.png`) });
          // Texts are checked whole at 1280 pixels; the smallest window may cut a long name, and
          // leaves the design form beside its preview too narrow for the tax column's sentence.
          const large = viewport === LARGE;
          await checkScreen(page, `${screen} in ${code} at ${viewport.width}`, { values: large || screen !== "design", texts: large, extra });
        }
      },
    ]),
  ),
];
