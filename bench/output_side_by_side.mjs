// The document output routes of two builds side by side, on one machine at one time: each build's
// dev bridge (over a fresh data folder of its own, with the same data) answers the same command in
// turn, the order of the two alternating from round to round, so that both see the same load.
// Prints, for each route, the median of each build's wall-clock times (from the request to its
// answer), their ratio, and the median of the rounds' ratios; asserts nothing.
//
//   node bench/output_side_by_side.mjs OLD_BRIDGE NEW_BRIDGE [--rounds 15] [--keep]
//
// --keep leaves the folder of the saved PDFs (each side's last four) and prints its path.
//
// The routes, each after an edit (the helper keeps its last compilation's results, which the same
// document again would reuse): save_document_pdf and preview_document of an invoice of one page
// and one of six pages, whose notes change before each call; save_statement_pdf and
// preview_statement of a customer's quarter of 60 movements of thirteen-digit amounts, one of whose
// invoices changes its due date (shown in the statement) before each call. The first round warms
// both bridges and is not counted.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { Bridge } from "./dev_bridge.mjs";

function usage(message) {
  if (message) console.error(message);
  console.error("usage: node bench/output_side_by_side.mjs OLD_BRIDGE NEW_BRIDGE [--rounds N] [--keep]");
  process.exit(2);
}

const argv = process.argv.slice(2);
let rounds = 15;
let keep = false;
const exes = [];
for (let i = 0; i < argv.length; i++) {
  if (argv[i] === "--keep") keep = true;
  else if (argv[i] === "--rounds") rounds = Math.max(1, Number(argv[++i]) || 0) || usage("--rounds needs a number");
  else if (argv[i].startsWith("--")) usage(`unknown option ${argv[i]}`);
  else exes.push(resolve(argv[i]));
}
if (exes.length !== 2) usage();

const STATEMENT_ARGS = { currency: "USD", from: "2026-10-01", to: "2026-12-31" };

/** An invoice of `count` lines for the customer, dated in the statement's quarter. */
function invoiceInput(customer, count, notes, issue = "2026-10-05", due = "2026-11-04", price = "245.50") {
  const lines = [];
  for (let i = 0; i < count; i++)
    lines.push({ name: `Joinery work, stage ${i + 1}`, description: i % 3 ? null : "Oak, oiled, fitted on site", quantity: String(1 + (i % 4)), unit: "each", unit_price: price, tax_ids: [] });
  return { kind: "invoice", customer_id: customer, status: "sent", issue_date: issue, due_date: due, currency: "USD", language: "en", notes, lines };
}

/** The data of one side: a business, a customer with two invoices, and a customer with a quarter
 *  of 60 movements of thirteen-digit amounts (invoices, part payments and credit notes). */
async function makeData(bridge) {
  await bridge.invoke("bootstrap", {});
  const business = await bridge.invoke("create_business", {
    input: { name: "Hartley & Quinn Joinery", currency: "USD", locale: "en-US", email: "accounts@hartleyquinn.example", country: "US", payment_details: "Bank transfer to account 41827365" },
    apply_preset: false,
  });
  const customer = await bridge.invoke("save_customer", { business_id: business, input: { name: "Northwind Traders", email: "accounts@northwind.example", currency: "USD", language: "en" } });
  const save = (id, input) => bridge.invoke("save_document", { business_id: business, id, input });
  const short = await save(null, invoiceInput(customer, 3, "Edit 0"));
  // The fewest lines (in steps of five) whose preview takes six pages.
  let long = null;
  let lines = 0;
  for (lines = 100; lines <= 400; lines += 5) {
    long = await save(long, invoiceInput(customer, lines, "Edit 0"));
    const pages = (await bridge.invoke("preview_document", { business_id: business, id: long })).length;
    if (pages === 6) break;
    if (pages > 6) throw new Error(`no invoice of six pages (${lines} lines take ${pages})`);
  }
  const big = await bridge.invoke("save_customer", { business_id: business, input: { name: "Consolidated Holdings", email: "treasury@consolidated.example", currency: "USD", language: "en" } });
  const statementInvoices = [];
  for (let i = 0; i < 30; i++) {
    const day = String(1 + ((i * 3) % 28)).padStart(2, "0");
    const month = 10 + Math.floor(i / 10);
    const issue = `2026-${month}-${day}`;
    // Between 1,000,000,000,000 and 1,970,000,000,000, so that the balance keeps thirteen digits.
    const cents = 100000000000000 + ((i * 7919) % 97) * 1000000000000 + i * 123456789;
    const price = `${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, "0")}`;
    const id = await save(null, invoiceInput(big, 1, null, issue, `2027-01-${day}`, price));
    statementInvoices.push({ id, issue, price });
    // Every other invoice paid in full on its day.
    if (i % 2 === 0) await bridge.invoke("add_payment", { business_id: business, document_id: id, input: { date: issue, amount: cents, method: "bank_transfer" } });
  }
  // Credit notes: 15 more movements, 60 in all.
  for (let i = 0; i < 15; i++) {
    const day = String(2 + ((i * 5) % 27)).padStart(2, "0");
    const price = `${1000000000000 + i * 7654321}.10`;
    await save(null, { ...invoiceInput(big, 1, null, `2026-${10 + (i % 3)}-${day}`, null, price), kind: "credit_note", due_date: null });
  }
  return { business, customer, short, long, lines, big, edited: statementInvoices[0] };
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), "tallyvane-side-by-side-"));
  const sides = [];
  try {
    for (const [label, exe] of [["old", exes[0]], ["new", exes[1]]]) {
      const bridge = await Bridge.start(exe, label);
      const data = await makeData(bridge);
      sides.push({ label, bridge, data });
    }
    const [old, now] = sides;
    if (old.data.lines !== now.data.lines) console.log(`note: the six-page invoice takes ${old.data.lines} lines on old, ${now.data.lines} on new`);
    const statement = (s) => ({ ...STATEMENT_ARGS, customer_id: s.data.big });
    // Each route: an edit, then the timed command.
    const editInvoice = (s, which, round) => {
      const count = which === "short" ? 3 : s.data.lines;
      const input = invoiceInput(s.data.customer, count, `Edit ${round}`);
      return s.bridge.invoke("save_document", { business_id: s.data.business, id: s.data[which], input });
    };
    const editStatement = async (s, round) => {
      const e = s.data.edited;
      const due = `2027-01-${String(1 + (round % 28)).padStart(2, "0")}`;
      await s.bridge.invoke("save_document", { business_id: s.data.business, id: e.id, input: invoiceInput(s.data.big, 1, null, e.issue, due, e.price) });
    };
    const savePath = (s, name) => s.bridge.choose("save", join(work, `${s.label}-${name}.pdf`), { defaultPath: "x.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] });
    const routes = [
      ["save_document_pdf, 1 page", (s, r) => editInvoice(s, "short", r), async (s) => s.bridge.invoke("save_document_pdf", { business_id: s.data.business, id: s.data.short, path: await savePath(s, "invoice-1-page") })],
      ["preview_document, 1 page", (s, r) => editInvoice(s, "short", r), (s) => s.bridge.invoke("preview_document", { business_id: s.data.business, id: s.data.short })],
      ["save_document_pdf, 6 pages", (s, r) => editInvoice(s, "long", r), async (s) => s.bridge.invoke("save_document_pdf", { business_id: s.data.business, id: s.data.long, path: await savePath(s, "invoice-6-pages") })],
      ["preview_document, 6 pages", (s, r) => editInvoice(s, "long", r), (s) => s.bridge.invoke("preview_document", { business_id: s.data.business, id: s.data.long })],
      ["save_statement_pdf, 60 rows", (s, r) => editStatement(s, r), async (s) => s.bridge.invoke("save_statement_pdf", { business_id: s.data.business, args: statement(s), path: await savePath(s, "statement") })],
      ["preview_statement, 60 rows", (s, r) => editStatement(s, r), (s) => s.bridge.invoke("preview_statement", { business_id: s.data.business, args: statement(s) })],
    ];
    const times = routes.map(() => ({ old: [], new: [], ratio: [] }));
    for (let round = 0; round <= rounds; round++) {
      const order = round % 2 ? [now, old] : [old, now];
      for (const [i, [, prepare, timed]] of routes.entries()) {
        const took = {};
        for (const s of order) {
          await prepare(s, round + 1);
          const start = process.hrtime.bigint();
          await timed(s);
          took[s.label] = Number(process.hrtime.bigint() - start) / 1e6;
        }
        if (round === 0) continue;
        times[i].old.push(took.old);
        times[i].new.push(took.new);
        times[i].ratio.push(took.new / took.old);
      }
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    console.log(`${rounds} rounds, old = ${exes[0]}, new = ${exes[1]}; the six-page invoice has ${now.data.lines} lines`);
    console.log(`${"route".padEnd(30)} ${"old ms".padStart(9)} ${"new ms".padStart(9)} ${"new/old".padStart(8)} ${"median of round ratios".padStart(23)}`);
    for (const [i, [name]] of routes.entries()) {
      const o = median(times[i].old), n = median(times[i].new);
      console.log(`${name.padEnd(30)} ${o.toFixed(1).padStart(9)} ${n.toFixed(1).padStart(9)} ${(n / o).toFixed(2).padStart(8)} ${median(times[i].ratio).toFixed(2).padStart(23)}`);
    }
  } finally {
    for (const s of sides) await s.bridge.stop();
    if (keep) console.log(`saved PDFs: ${work}`);
    else rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
