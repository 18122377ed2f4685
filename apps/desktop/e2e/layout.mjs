// The walk of the screens at the window's smallest size (980×640) and at 1280×820, in each of the
// five languages: every select and filter shows its whole value, no two controls overlap, nothing
// runs out of its card or widens the page, every table of the lists, the reports and the settings
// tabs holds its values whole in their cells (only a free text, such as a name, may be cut, and
// then with its whole text in a title), the design tab keeps its preview beside the form, every row
// of a long list is drawn at the height the list gives it and the end of the page shows the list's
// last row, which clears the floating support button, and every label names its control. Every
// column that may cut its texts keeps at least its least width. With the values that squeeze tables
// (a long number with a payment, seven-digit sums on one customer, long e-mails), the tables they
// reach are walked in German, Portuguese and French at each width from 980 to 1280.
// TALLYVANE_LAYOUT_LANGUAGES (say "de,pt") and TALLYVANE_LAYOUT_SIZES (say "980", or "1024,1100")
// walk only those languages' screens, and at only those of the widths 980, 1024, 1100, 1200 and 1280.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort } from "./devbridge.mjs";
import { api, createBusiness, go, toastsGone } from "./shared-steps.mjs";

export const options = { artifacts: "layout", viewport: { width: 1280, height: 820 } };

// Screenshots of every screen at each size and language, for a person to look at: many and large,
// so they go to a temporary folder (or TALLYVANE_LAYOUT_SHOTS) rather than the test artifacts.
const shots = process.env.TALLYVANE_LAYOUT_SHOTS || join(tmpdir(), "tallyvane-layout");
mkdirSync(shots, { recursive: true });

const SMALL = { width: 980, height: 640 };
const LARGE = { width: 1280, height: 820 };
const LANGUAGES = ["en", "es", "pt", "fr", "de"];
const WALKED = process.env.TALLYVANE_LAYOUT_LANGUAGES?.split(",") ?? LANGUAGES;
// The widths between the smallest window and the usual one at which tables were seen to break.
const WIDTHS = [1280, 1200, 1100, 1024, 980];
const ASKED = process.env.TALLYVANE_LAYOUT_SIZES?.split(",").map(Number);
const viewportOf = (width) => (width === SMALL.width ? SMALL : { width, height: LARGE.height });
// Every screen at the usual window and the smallest (or at the widths asked); the tables' long
// values at every width.
const SIZES = (ASKED ? WIDTHS.filter((w) => ASKED.includes(w)) : [LARGE.width, SMALL.width]).map(viewportOf);
const TABLE_WIDTHS = WIDTHS.filter((w) => ASKED?.includes(w) ?? true);

// Where the walk's backup goes; removed when the walk ends.
const backupFolder = mkdtempSync(join(tmpdir(), "tallyvane-layout-backups-"));
export function teardown() {
  rmSync(backupFolder, { recursive: true, force: true });
}

const ids = {};

// The least width of a column that may cut its texts: a name, a reference, a method, a number
// (`NAME_LEAST` and `COLUMN.number` of the page's columns).
const LEAST = 100;
// A number typed by hand for a part invoice.
const LONG_NUMBER = "RE-2026-0061-Abschlagsrechnung-2-von-3a";

/** What is wrong with the screen as drawn: a list of sentences, empty when nothing is. Runs in the
 *  page; `texts`: no text is cut with an ellipsis and no badge wraps; `free`: [table selector,
 *  column numbers, and the least width of those columns where it is not `least` px] of the columns
 *  of free texts. */
function problemsInPage({ texts, free, least }) {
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

  /** The texts of `el` that do not stay inside it: cut by an element inside it that clips (unless
   *  `mayCut` allows that one), or running out of its box (a text may take some of its padding, but
   *  past the padding it runs into its neighbour). */
  const runsOut = (el, where, mayCut = () => false) => {
    const out = [];
    const s = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    const left = box.left + parseFloat(s.borderLeftWidth);
    const right = box.right - parseFloat(s.borderRightWidth);
    const clipping = [el, ...el.querySelectorAll("*")].filter((e) => getComputedStyle(e).overflowX !== "visible" && e.scrollWidth > e.clientWidth + 1);
    for (const e of clipping) {
      if (!mayCut(e)) out.push(`"${e.textContent.trim().slice(0, 40)}" is cut in ${where} (${e.scrollWidth} > ${e.clientWidth})`);
    }
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent.trim() === "" || clipping.some((e) => e.contains(node))) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const over = Math.max(0, ...[...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.max(left - r.left, r.right - right)));
      if (over > 0.5) out.push(`"${node.textContent.trim().slice(0, 40)}" runs ${Math.ceil(over)} px out of ${where}`);
    }
    return out;
  };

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
    if (c.tagName === "SELECT") {
      const text = c.selectedOptions[0]?.text ?? "";
      // A select drawn transparent over a box of its own shows its choice in that box.
      const box = s.opacity === "0" ? c.parentElement.querySelector("[data-select-value]") : null;
      if (box) {
        if (box.textContent !== text) problems.push(`${name(c)} shows "${box.textContent}" for "${text}"`);
        problems.push(...runsOut(box, `${name(c)}'s box`));
      } else {
        pen.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
        const room = c.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
        const width = pen.measureText(text).width;
        if (width > room + 0.5) problems.push(`${name(c)} shows ${Math.floor(room)} px of "${text}" (${Math.ceil(width)} px)`);
      }
    }
    if (c.tagName === "INPUT" && /^(text|search|email|tel|url|number)$/.test(c.type)) {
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
  // Every table shows its cells whole: none of it is scrolled or clipped sideways, and no cell's
  // text runs out of the cell's content box (over its padding into the next cell). Only a column of
  // free texts may cut one, with an ellipsis and its whole text in a title; a short fixed value (a
  // number, a method, a date, an amount, a status) is never cut.
  for (const table of main.querySelectorAll("table")) {
    if (!shown(table)) continue;
    const label = table.dataset.testid ?? `the table "${table.rows[0]?.textContent.trim().slice(0, 30)}"`;
    const matching = free.filter(([selector]) => table.matches(selector));
    const loose = new Set(matching.flatMap(([, columns]) => columns));
    const own = Math.min(least, ...matching.map(([, , given = least]) => given));
    for (let box = table.parentElement; box && box !== main; box = box.parentElement) {
      if (getComputedStyle(box).overflowX !== "visible" && box.scrollWidth > box.clientWidth + 1) {
        problems.push(`${label} is wider than its box (${box.scrollWidth} > ${box.clientWidth})`);
      }
    }
    // One sentence a column: its first cell that fails, and how many more do.
    const columns = new Map();
    const narrow = new Map();
    for (const row of table.rows) {
      if (!shown(row)) continue;
      let column = 1;
      for (const cell of row.cells) {
        // A column that may cut its texts keeps at least its least width.
        const width = cell.getBoundingClientRect().width;
        if (loose.has(column) && cell.colSpan === 1 && width < own - 0.5 && !narrow.has(column)) {
          narrow.set(column, `${label}'s column ${column} ("${cell.textContent.trim().slice(0, 30)}") is ${Math.round(width)} px wide, under its least ${own}`);
        }
        const titled = (e) => {
          const holder = e.closest("[title]");
          return loose.has(column) && getComputedStyle(e).textOverflow === "ellipsis" && cell.contains(holder) && holder.title.trim() === e.textContent.trim();
        };
        const found = runsOut(cell, `${label}'s column ${column}`, titled);
        if (found.length) {
          const [first, more] = columns.get(column) ?? [found[0], -1];
          columns.set(column, [first, more + 1]);
        }
        column += cell.colSpan;
      }
    }
    for (const [first, more] of columns.values()) problems.push(more ? `${first}, and in ${more} more of its cells` : first);
    problems.push(...narrow.values());
  }
  if (!texts) return problems;
  // Texts cut with an ellipsis, and badges broken over two lines. A long free text (a name, a
  // reference) in a list's row may be cut where its title (or its holder's) shows it whole.
  for (const el of main.querySelectorAll("*")) {
    if (!shown(el) || el.children.length > 0 || el.closest("[title]")?.title.trim() === el.textContent.trim()) continue;
    const s = getComputedStyle(el);
    if (s.textOverflow === "ellipsis" && el.scrollWidth > el.clientWidth + 1) problems.push(`"${el.textContent.trim().slice(0, 40)}" is cut`);
  }
  for (const badge of main.querySelectorAll(".rounded-full.px-2")) {
    if (shown(badge) && badge.getBoundingClientRect().height > 24) problems.push(`the badge "${badge.textContent.trim()}" wraps`);
  }
  // A short title stays on one line; a title of parts (a report's name over its description) on
  // one line each.
  for (const title of main.querySelectorAll("h1, h3")) {
    const parts = [title, ...title.querySelectorAll("*")].filter((el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== ""));
    for (const part of parts) {
      const s = getComputedStyle(part);
      if (shown(part) && part.getBoundingClientRect().height > parseFloat(s.lineHeight) * 1.5 && part.textContent.length < 40) {
        problems.push(`the title "${part.textContent.trim()}" wraps`);
      }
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
async function checkScreen(page, where, options = {}) {
  noProblems(await screenProblems(page, options), where);
}

/** Fails with the problems one to a line (an assertion of equal lists would list them twice). */
function noProblems(problems, where) {
  if (problems.length) assert.fail(`${where}:\n  ${problems.join("\n  ")}`);
}

async function screenProblems(page, { texts = true, free = [], extra = [] } = {}) {
  // Let the fonts and the queries' answers settle before measuring.
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  return [...(await page.evaluate(problemsInPage, { texts, free, least: LEAST })), ...extra];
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

// The languages of the longest texts, where the steps of the tables' long values walk.
const TABLE_LANGUAGES = ["de", "pt", "fr"].filter((code) => WALKED.includes(code));

/** A step that opens a screen (`open` answers what it finds wrong of its own) at each of the
 *  tables' widths in each of their languages, and fails with what any of them shows wrong; its
 *  screenshots are named by language, width and `picture`. The walk goes on in English. */
function tableStep(name, [screen, picture], open) {
  return [
    name,
    async ({ page }) => {
      const problems = [];
      for (const code of TABLE_LANGUAGES) {
        await language(page, code);
        for (const width of TABLE_WIDTHS) {
          await size(page, viewportOf(width));
          const extra = await open(page);
          const found = await screenProblems(page, { texts: width === LARGE.width, free: FREE_COLUMNS[screen] ?? [], extra });
          // Taken once the screen has settled, so that it shows what was measured.
          await page.screenshot({ path: join(shots, `${code}-${width}-${screen}-${picture}.png`) });
          // A problem of every row (a button out of its card) is told once, with its count.
          const counts = new Map();
          for (const p of found) counts.set(p, (counts.get(p) ?? 0) + 1);
          problems.push(...[...counts].map(([p, n]) => `${code} at ${width}: ${p}${n > 1 ? ` (${n} times)` : ""}`));
        }
      }
      await size(page, LARGE);
      await language(page, "en");
      noProblems(problems, name);
    },
  ];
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
  // Each of the seven reports in turn, the last one left on screen for the walk's own check.
  async reports(page, viewport, picture) {
    await go(page, "/reports");
    const card = page.getByTestId("report-card");
    await card.waitFor();
    await page.locator("#report-period").waitFor();
    const kinds = ["tax_summary", "profit_loss", "aging", "sales_by_customer", "sales_by_item", "expenses_by_category", "payments"];
    const buttons = page.locator("main nav button");
    assert.equal(await buttons.count(), kinds.length);
    const problems = [];
    for (const [i, kind] of kinds.entries()) {
      await buttons.nth(i).click();
      // Every report has rows, so each is a table to measure.
      await card.locator(`[data-testid=report-table][data-kind=${kind}]`).waitFor();
      await page.screenshot({ path: join(shots, `${picture}-${kind}.png`) });
      if (i < kinds.length - 1) problems.push(...(await screenProblems(page, { texts: viewport.width === LARGE.width, free: FREE_COLUMNS.reports })).map((p) => `${kind}: ${p}`));
    }
    return problems;
  },
  // The business's profile with its e-mail, and its formats: the locale's whole name.
  async business(page, _viewport, picture) {
    await go(page, "/settings?tab=business");
    const locale = page.locator("#business-locale");
    await locale.waitFor();
    await locale.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(shots, `${picture}-formats.png`) });
    await page.locator("#main-scroll").evaluate((main) => (main.scrollTop = 0));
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
    await page.getByTestId("expense-list").waitFor();
    return [];
  },
  async items(page) {
    await go(page, "/items");
    await page.getByTestId("item-row").first().waitFor();
    return [];
  },
  async recurring(page) {
    await go(page, "/recurring");
    await page.getByTestId("recurring-row").first().waitFor();
    return [];
  },
  async taxes(page) {
    await go(page, "/settings?tab=taxes");
    await page.locator("main table").waitFor();
    return [];
  },
  async numbering(page) {
    await go(page, "/settings?tab=numbering");
    await page.locator("#pattern-invoice").waitFor();
    await page.getByTestId("preview-invoice").getByText(/RE-/).waitFor();
    return [];
  },
  // Stored settings without encryption, and the log of the sends that failed.
  async email(page) {
    await go(page, "/settings?tab=email");
    await page.locator("#smtp-security").waitFor();
    await page.getByTestId("sent-emails").waitFor();
    return [];
  },
  async backups(page) {
    await go(page, "/settings?tab=backups");
    await page.getByTestId("recent-backups").waitFor();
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
  async creditNotes(page, _viewport, picture) {
    await go(page, "/credit-notes");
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

/** Per screen, the tables' columns of free texts, by table selector and column number (from 1): a
 *  customer's name, a reference, an item's description, an e-mail's recipient and subject, the
 *  error of a failed send, and a document's number, which may be typed as long as a sentence.
 *  Such a text may be cut with an ellipsis where its title holds it whole; no other column's may. */
const FREE_COLUMNS = {
  invoices: [["[data-testid=document-list]", [1, 2]]],
  quotes: [["[data-testid=document-list]", [1, 2]]],
  // The reference follows the date, which a narrow list leaves out.
  creditNotes: [
    ["[data-testid=document-list]:has(th:nth-child(7))", [1, 2, 4]],
    ["[data-testid=document-list]:not(:has(th:nth-child(7)))", [1, 2, 3]],
  ],
  // The customer and the reference, and in a narrow box the invoice's number and the method.
  payments: [["[data-testid=payment-list]", [2, 3, 4, 5]]],
  // The names of each report (aging's customer where it has a column of its own), and the
  // payments' invoice number and method.
  reports: [
    ["[data-testid=report-table][data-kind=aging]:not([data-stacked])", [1]],
    ["[data-testid=report-table]:is([data-kind=tax_summary], [data-kind=sales_by_customer], [data-kind=sales_by_item], [data-kind=expenses_by_category])", [1]],
    ["[data-testid=report-table][data-kind=payments]", [2, 3, 4]],
  ],
  // The invoice's number, and the payment's method and reference as one note.
  customer: [
    ["[data-testid=customer-documents]", [1]],
    ["[data-testid=customer-payments]", [2, 3]],
  ],
  // The name, the e-mail and the phone.
  customers: [["table:has([data-testid=customer-row])", [1, 2, 3]]],
  // The log's columns are shares of its card, not the tables' rule: its subject is narrower than a
  // name's least in the smallest window.
  email: [["[data-testid=sent-emails] table", [2, 3, 4], 0]],
  // An item's description under its name.
  items: [["table:has([data-testid=item-row])", [1]]],
};

/** What is wrong with the rows of the long lists (tables by test id) as drawn: a list draws only
 *  the rows in view and places them by the heights it gives them, so a row whose text wraps or grows
 *  past its given height moves every row under it from where the list thinks it is. Runs in the page. */
function listRowsInPage(lists) {
  const problems = [];
  // A column's first text that is too wide for it (the others are likely the same).
  const wide = new Map();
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
          wide.set(`${list} ${column}`, wide.get(`${list} ${column}`) ?? `${list}: "${cell.textContent.trim().slice(0, 30)}" needs ${cell.scrollWidth} px of column ${column + 1}'s ${cell.clientWidth}`);
        }
      }
    });
  }
  problems.push(...wide.values());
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
      for (const viewport of SIZES) {
        await size(page, viewport);
        for (const code of WALKED) {
          await page.locator("#onboarding-language").selectOption(code);
          await page.screenshot({ path: join(shots, `${code}-${viewport.width}-welcome.png`) });
          await checkScreen(page, `welcome in ${code} at ${viewport.width}`, { texts: viewport.width === LARGE.width });
          await page.locator("div.flex.justify-end > button").click();
          await page.locator("#business-name").waitFor();
          await page.screenshot({ path: join(shots, `${code}-${viewport.width}-details.png`) });
          await checkScreen(page, `business details in ${code} at ${viewport.width}`, { texts: viewport.width === LARGE.width });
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
      // E-mail addresses as long as real ones, in the business's profile and the customer lists.
      await createBusiness(page, bridge, { country: "DE", name: "Nordlicht Werkstatt", email: "info@nordlicht-werkstatt.de" });
      const b = (ids.business = (await api(bridge, "bootstrap", {})).businesses[0].id);
      // Numbers as a German business writes them, longer than the default ones.
      for (const [kind, pattern] of [["invoice", "RE-{YYYY}-{####}"], ["quote", "AN-{YYYY}-{####}"], ["credit_note", "GS-{YYYY}-{####}"]]) {
        await api(bridge, "set_setting", { business_id: b, key: `numbering.${kind}`, value: pattern });
      }
      // The country's rates, and a reduced one of a long name: the tax summary lists both.
      const [standard] = await api(bridge, "list_taxes", { business_id: b });
      ids.taxes = [String(standard.id), String(await api(bridge, "save_tax", { business_id: b, id: null, input: { name: "Ermäßigter Umsatzsteuersatz", rate: "7", compound: false, is_default: false } }))];
      ids.customer = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Acme Ltd", email: "buchhaltung@acme-logistik.de" } });
      ids.dollarCustomer = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Dollar Diner", currency: "USD" } });
      // E-mails of 39 and 40 letters: the customers list cuts them rather than scroll sideways.
      for (let i = 1; i <= 30; i++) await api(bridge, "save_customer", { business_id: b, id: null, input: { name: `Customer ${i}`, email: `rechnung.kunde${i}@handelshaus-beispiel.de` } });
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
            lines: [{ name: i % 2 ? "Service" : "Tischlerarbeiten nach Aufmaß", quantity: "1", unit_price: large ? "1234567.89" : "100", tax_ids: [ids.taxes[i % 2]] }],
          },
        });
        // Every invoice part paid, some twice: the customer's payments run past a screen.
        const reference = i % 4 === 0 ? "SEPA-RF18-5390-0754-7034-2026-000123" : null;
        await api(bridge, "add_payment", { business_id: b, document_id: doc, input: { date: today, amount: 4000, method: "bank_transfer", reference } });
        if (i % 2 === 0) await api(bridge, "add_payment", { business_id: b, document_id: doc, input: { date: today, amount: 1000, method: "bank_transfer" } });
      }
      // A number typed by hand for a part invoice, accepted as it stands, with a payment: the lists
      // and the invoice's page cut it before another column or the status loses its room.
      ids.longNumberCustomer = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Werft Lindholm", email: "rechnungen@werft-lindholm.de" } });
      ids.longInvoice = await api(bridge, "save_document", {
        business_id: b,
        id: null,
        input: {
          kind: "invoice",
          number: LONG_NUMBER,
          customer_id: ids.longNumberCustomer,
          status: "sent",
          issue_date: today,
          due_date: today,
          currency: "EUR",
          lines: [{ name: "Abschlag", quantity: "1", unit_price: "100" }],
        },
      });
      await api(bridge, "add_payment", { business_id: b, document_id: ids.longInvoice, input: { date: today, amount: 5000, method: "bank_transfer", reference: "SEPA-RF18-5390-0754-7034-2026-000123" } });
      // A customer of seven-digit sums (five invoices of 1,234,567.89 at the country's rate) and
      // numbers of the usual length: the documents card beside the details keeps every column.
      ids.largeCustomer = await api(bridge, "save_customer", { business_id: b, id: null, input: { name: "Baumann & Söhne Metallbau", email: "einkauf@baumann-soehne-metallbau.de" } });
      for (let i = 0; i < 5; i++) {
        await api(bridge, "save_document", {
          business_id: b,
          id: null,
          input: {
            kind: "invoice",
            customer_id: ids.largeCustomer,
            status: "sent",
            issue_date: today,
            due_date: today,
            currency: "EUR",
            lines: [{ name: "Stahlbau", quantity: "1", unit_price: "1234567.89", tax_ids: [ids.taxes[0]] }],
          },
        });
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
    "overdue invoices, credit notes, items, expenses, a recurring invoice, failed e-mails and a backup",
    async ({ page, bridge }) => {
      const b = ids.business;
      const daysAgo = (n) => new Date(Date.now() - n * 86_400_000).toISOString().slice(0, 10);
      // Seven-digit sums overdue in each of the aging report's columns (the large invoices of the
      // first step are its "not yet due" ones).
      for (const days of [10, 45, 75, 120]) {
        await api(bridge, "save_document", {
          business_id: b,
          id: null,
          input: {
            kind: "invoice",
            customer_id: ids.customer,
            status: "sent",
            issue_date: daysAgo(days + 14),
            due_date: daysAgo(days),
            currency: "EUR",
            lines: [{ name: "Service", quantity: "1", unit_price: "1234567.89", tax_ids: [ids.taxes[0]] }],
          },
        });
      }
      const today = new Date().toISOString().slice(0, 10);
      for (let i = 0; i < 3; i++) {
        await api(bridge, "save_document", {
          business_id: b,
          id: null,
          input: {
            kind: "credit_note",
            customer_id: ids.customer,
            status: "sent",
            issue_date: today,
            currency: "EUR",
            reference: i === 0 ? "Gutschrift für die Reklamation der Lieferung vom März, Auftrag 2026-0815" : `R-${i}`,
            lines: [{ name: "Service", quantity: "1", unit_price: "50", tax_ids: [ids.taxes[0]] }],
          },
        });
      }
      for (const [name, unit, description] of [
        ["Arbeitsstunde Tischlermeister", "Std.", "Arbeitszeit in der Werkstatt und beim Kunden vor Ort, nach Stundenzettel"],
        ["Massivholzplatte Eiche", "m²", null],
      ]) {
        await api(bridge, "save_item", { business_id: b, id: null, input: { name, unit, description, unit_price: "1234.5", tax_ids: ids.taxes } });
      }
      const categories = await api(bridge, "list_expense_categories", { business_id: b });
      for (const [i, category] of categories.slice(0, 3).entries()) {
        await api(bridge, "save_expense", {
          business_id: b,
          id: null,
          input: { date: today, category_id: category.id, vendor: "Holzhandel Sachsen GmbH & Co. KG", description: "Eichenbohlen", amount: 1234567 * (i + 1), tax_amount: 197110, currency: "EUR" },
          receipt_source: null,
        });
      }
      await api(bridge, "save_recurring", {
        business_id: b,
        id: null,
        input: {
          customer_id: ids.customer,
          name: "Wartung der Werkstattmaschinen",
          frequency: "monthly",
          interval: 1,
          start_date: today,
          due_days: 14,
          active: true,
          template: { kind: "invoice", customer_id: ids.customer, issue_date: today, currency: "EUR", lines: [{ name: "Wartung", quantity: "1", unit_price: "250" }] },
        },
      });
      // Settings without encryption, for a server that is not there: every send fails and is logged.
      const port = await freePort();
      await api(bridge, "save_smtp", {
        business_id: b,
        config: { host: "127.0.0.1", port, security: "none", username: "werkstatt", from_name: "Nordlicht Werkstatt", from_email: "post@nordlicht.example", reply_to: null, bcc_self: false },
        password: null,
      });
      const [invoice] = await api(bridge, "list_documents", { business_id: b, filter: { kind: "invoice", limit: 1 } });
      // A send whose PDF did not render (a loaded machine) is not logged, and is tried again.
      const refusals = [];
      const logged = async () => (await api(bridge, "email_log", { business_id: b })).length;
      for (const to of ["buchhaltung@acme.example", " ; "]) {
        const args = { to, cc: null, subject: `Rechnung ${invoice.number} von Nordlicht Werkstatt`, body: "Guten Tag" };
        for (let tries = 0, before = await logged(); tries < 3 && (await logged()) === before; tries++) {
          await api(bridge, "send_document_email", { business_id: b, id: invoice.id, args }).catch((e) => refusals.push(e.message));
        }
      }
      assert.equal(await logged(), 2, refusals.join("\n"));
      await page.reload();
      await page.getByTestId("business-switcher").waitFor();
      // A backup folder chosen in the dialog and saved, and a backup into it, as the tab makes them.
      await go(page, "/settings?tab=backups");
      await bridge.queueDialog({ kind: "open", value: backupFolder });
      await page.getByRole("button", { name: "Choose a folder…" }).click();
      await page.locator("#backup-folder").and(page.locator(`[value="${backupFolder}"]`)).waitFor();
      await page.getByRole("button", { name: "Save changes" }).click();
      await page.getByText("Settings saved", { exact: true }).waitFor();
      await page.getByRole("button", { name: "Back up now" }).click();
      await page.getByTestId("recent-backups").waitFor();
      await toastsGone(page);
    },
  ],
  tableStep("the payments list with a long number keeps each column readable", ["payments", "long-number"], async (page) => {
    await go(page, "/payments");
    await page.getByTestId("payment-list").getByText(LONG_NUMBER, { exact: true }).waitFor();
    return [];
  }),
  tableStep("a customer's documents of seven-digit sums keep each column readable beside the details", ["customer", "long-sums"], async (page) => {
    await go(page, `/customers/${ids.largeCustomer}`);
    await page.getByTestId("customer-documents").waitFor();
    return [];
  }),
  tableStep("a customer's payments with a long number keep each column readable", ["customer", "long-number"], async (page) => {
    await go(page, `/customers/${ids.longNumberCustomer}`);
    await page.getByTestId("customer-payments").getByText(LONG_NUMBER, { exact: true }).waitFor();
    return [];
  }),
  tableStep("aging stays inside its card and keeps the customer readable", ["reports", "aging-card"], async (page) => {
    await go(page, "/reports");
    await page.getByTestId("report-card").waitFor();
    await page.locator("main nav button").nth(2).click();
    await page.locator("[data-testid=report-table][data-kind=aging]").waitFor();
    return [];
  }),
  tableStep("the business tab's locale select shows every locale's whole name", ["business", "locales"], async (page) => {
    await go(page, "/settings?tab=business");
    const locale = page.locator("#business-locale");
    await locale.waitFor();
    await locale.scrollIntoViewIfNeeded();
    return locale.evaluate((select) => {
      const s = getComputedStyle(select);
      const pen = document.createElement("canvas").getContext("2d");
      pen.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const room = select.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const cut = [...select.options].filter((o) => pen.measureText(o.text).width > room + 0.5).map((o) => o.text);
      return cut.length ? [`the locale select has ${Math.floor(room)} px of room and cuts ${cut.length} names, such as "${cut[0]}"`] : [];
    });
  }),
  tableStep("the customers list with long e-mails stays inside its card", ["customers", "long-emails"], async (page) => {
    await go(page, "/customers");
    await page.getByTestId("customer-row").first().waitFor();
    return [];
  }),
  tableStep("an invoice's page with a long number keeps its status in view", ["invoice", "long-number"], async (page) => {
    await go(page, `/documents/${ids.longInvoice}`);
    const title = page.locator("main h1");
    await title.getByText(LONG_NUMBER).or(title.getByTitle(LONG_NUMBER)).first().waitFor();
    return title.evaluate((h1, number) => {
      const problems = [];
      const box = h1.getBoundingClientRect();
      const badge = h1.querySelector(".rounded-full");
      const b = badge?.getBoundingClientRect();
      if (!b || b.width === 0 || b.left < box.left - 0.5 || b.right > box.right + 0.5) problems.push(`the status badge is not inside the title (${b ? `${b.left}–${b.right}` : "none"} of ${box.left}–${box.right})`);
      for (const el of h1.querySelectorAll("*")) {
        if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible" && !el.closest("[title]")?.title.includes(number)) problems.push(`the title cuts "${el.textContent.trim()}" without the whole number in a title`);
      }
      return problems;
    }, LONG_NUMBER);
  }),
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
  ...WALKED.flatMap((code) =>
    SIZES.map((viewport) => [
      `the screens in ${code} at ${viewport.width}×${viewport.height}`,
      async ({ page }) => {
        await size(page, viewport);
        if (viewport === SIZES[0]) await language(page, code);
        // Every screen is walked, and the step fails with what all of them show wrong.
        const problems = [];
        for (const [screen, open] of Object.entries(SCREENS)) {
          const picture = `${code}-${viewport.width}-${screen}`;
          const extra = await open(page, viewport, picture);
          await page.screenshot({ path: join(shots, `${picture}.png`) });
          // Texts outside the tables are checked whole at 1280 pixels; the smallest window may cut
          // a long name in a card's title or a list of links.
          const found = await screenProblems(page, { texts: viewport.width === LARGE.width, free: FREE_COLUMNS[screen] ?? [], extra });
          problems.push(...found.map((p) => `${screen}: ${p}`));
        }
        noProblems(problems, `in ${code} at ${viewport.width}`);
      },
    ]),
  ),
];
