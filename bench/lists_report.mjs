// The long lists, every figure in one run: the back-end reads with SQLite's own time for the same
// statements as their floor (lists_bench), calculate_document on 1,000 lines in the tax-inclusive
// modes (calc_bench), the page in Chromium against the dev bridge (lists_page.mjs) and in the real
// window under a virtual X display (lists_window.mjs). Prints a table: measured against target,
// beside each page figure the reply alone (the same read asked from the page, nothing drawn), and
// what this machine charges for memory touched the first time.
//   node bench/lists_report.mjs [BUILD_DIR] [PAGE_RUNS]
// The data set is the documents benchmark's (bench/documents_data.hpp); lists_bench writes it on
// its first run.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "..");
const [buildDir = join(root, "build"), pageRuns = "3"] = process.argv.slice(2);
const database = join(process.env.TALLYVANE_BENCH_DIR || join(tmpdir(), "tallyvane-bench-documents-100k"), "tallyvane.db");

const run = (file, args, env = {}) =>
  execFileSync(file, args, { cwd: root, encoding: "utf8", maxBuffer: 64 << 20, env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "inherit"] });
const benchJson = (name, filter) =>
  JSON.parse(run(join(buildDir, "bench", name), [`--benchmark_filter=${filter}`, "--benchmark_format=json", "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"]))
    .benchmarks;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (v) => `${v < 10 ? v.toFixed(2) : v.toFixed(0)} ms`;

const rows = [];
const row = (what, measured, target, met, floor = "") => rows.push({ what, measured, target, met: met === null ? "—" : met ? "yes" : "NO", floor });

// Back end: each command's median beside its floor's.
const lists = benchJson("lists_bench", ".*");
const medianOf = (name) => lists.find((b) => b.run_name === name && b.aggregate_name === "median");
const toMs = (b) => (b.time_unit === "us" ? b.real_time / 1000 : b.time_unit === "ns" ? b.real_time / 1e6 : b.real_time);
for (const [name, target] of [
  ["get_customer", 10],
  ["list_customers", 50],
  ["get_document", 2],
  ["list_payments/year", null],
  ["list_payments/year_window", null],
  ["list_documents/invoices", null],
  ["list_documents/overdue", null],
  ["list_documents/search", null],
]) {
  const b = medianOf(name);
  const floor = medianOf(`${name}/sqlite_floor`);
  if (!b) continue;
  const ofCustomer = name.startsWith("get_") ? `, customer of ${b.customer_documents} documents` : "";
  const detail = ` (${b.rows} row${b.rows === 1 ? "" : "s"}${ofCustomer})`;
  row(`\`${name}\`${detail}`, ms(toMs(b)), target ? `< ${target} ms` : "part of the screen below", target ? toMs(b) < target : true, floor ? ms(toMs(floor)) : "");
}
const fresh = medianOf("fresh_memory/64MiB/real_time");
const faultUs = fresh ? fresh.us_per_page * 1e6 : NaN;
const calc = JSON.parse(run(join(buildDir, "bench", "calc_bench"), ["--benchmark_filter=BM_CalculateDocument/lines:1000/per_document:./inclusive:1$", "--benchmark_format=json", "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"])).benchmarks;
for (const b of calc.filter((b) => b.aggregate_name === "median")) {
  const us = b.time_unit === "us" ? b.real_time : b.real_time / 1000;
  row(`\`calculate_document\`, 1,000 lines, ${b.label}`, `${us.toFixed(0)} µs`, "< 500 µs", us < 500);
}

// The page: medians over fresh loads in Chromium, then one run of the real window.
if (!existsSync(database)) throw new Error(`no data set at ${database}: run lists_bench first`);
const page = JSON.parse(run("node", [join(import.meta.dirname, "lists_page.mjs"), database, pageRuns]));
const pick = (f) => median(page.runs.map(f));
const windowRun = (mode = [], env = {}) =>
  JSON.parse(run("node", [join(import.meta.dirname, "lists_window.mjs"), database, ...mode], { TALLYVANE_EXE: join(buildDir, "apps/desktop/native/tallyvane"), ...env }));
const window = windowRun();
const cold = windowRun(["cold"]);
const started = windowRun(["dashboard"]);
const searched = windowRun(["searches"]);
// Under a virtual X display the web view composites its layers with Mesa's software OpenGL, whose
// buffers count in the web process; on a desktop with a graphics card they are the driver's.
const withoutGl = windowRun([], { WEBKIT_DISABLE_COMPOSITING_MODE: "1" });
// For the page rows the floor is the reply alone: the same read asked of the bridge from the page,
// with nothing drawn (back end, transport, JSON parse).
const reply = (v) => `reply alone ${ms(v.best)}${v.first === undefined ? "" : `; as a fresh window's first read ${ms(v.first)}`}`;
for (const [host, invoices, open, type, pay, memory, replies] of [
  [
    "Chromium",
    page.runs[0].openInvoices,
    pick((r) => r.openInvoices.ms),
    { echo: pick((r) => r.typeOne.echoMs), frames: pick((r) => r.typeOne.echoFrames), after: pick((r) => r.typeOne.resultsAfterPauseMs) },
    pick((r) => r.payments.ms),
    { peak: pick((r) => r.renderer?.peakMb ?? NaN), anon: pick((r) => r.renderer?.anonMb ?? NaN), file: pick((r) => r.renderer?.fileMb ?? NaN) },
    Object.fromEntries(["invoices", "search", "payments"].map((k) => [k, { best: pick((r) => r.replies[k].best) }])),
  ],
  [
    "real window",
    window.openInvoices,
    window.openInvoices.ms,
    { echo: window.typeOne.echoMs, frames: window.typeOne.echoFrames, after: window.typeOne.resultsAfterPauseMs },
    window.payments.ms,
    { peak: window.webProcess?.peakMb ?? NaN, anon: window.webProcess?.anonMb ?? NaN, file: window.webProcess?.fileMb ?? NaN },
    // The first reads of a fresh window come from the run that asks for nothing else first.
    Object.fromEntries(["invoices", "search", "payments"].map((k) => [k, { best: window.replies[k].best, first: cold.replies[k].first }])),
  ],
]) {
  row(`${host}: open Invoices (${invoices.drawnRows} rows drawn, ${invoices.nodes} nodes${invoices.cut ? ", list cut at 5,000" : ""})`, ms(open), "< 300 ms", open < 300, reply(replies.invoices));
  row(
    `${host}: web process memory (peak resident; as the steps end: own pages, mapped files)`,
    `${memory.peak.toFixed(0)} MB (${memory.anon.toFixed(0)} MB, ${memory.file.toFixed(0)} MB)`,
    "< 400 MB",
    memory.peak < 400,
  );
  row(`${host}: one character typed in the search, echo`, `${ms(type.echo)} (${type.frames} frame${type.frames === 1 ? "" : "s"})`, "within one frame", type.frames <= 1);
  row(`${host}: results after typing pauses`, ms(type.after), "< 200 ms", type.after < 200, reply(replies.search));
  row(`${host}: Payments for one year (${page.replies.list_payments?.at(-1)?.rows ?? "?"} rows)`, ms(pay), "< 300 ms", pay < 300, reply(replies.payments));
}
row(
  "real window: the window's own process (GTK, WebKit's UI side, the back end and its page cache), peak resident at the end of the steps (own pages, mapped files)",
  `${window.uiProcess.peakMb.toFixed(0)} MB (${window.uiProcess.anonMb.toFixed(0)} MB, ${window.uiProcess.fileMb.toFixed(0)} MB)`,
  "< 250 MB",
  window.uiProcess.peakMb < 250,
);
row(
  "real window: from the window's spawn (its virtual display's start included) to the dashboard's figures painted (its chart is drawn after them)",
  ms(started.spawnToDashboardMs),
  "< 1000 ms",
  started.spawnToDashboardMs < 1000,
);
row(
  "real window: web process memory with the dashboard shown, before any list (own pages, mapped files)",
  `${started.webProcess.rssMb.toFixed(0)} MB (${started.webProcess.anonMb.toFixed(0)} MB, ${started.webProcess.fileMb.toFixed(0)} MB)`,
  "none",
  null,
);
row(
  "real window: web process memory after 30 searches of the invoice list, each read for 1 s, and a 6 s pause (resident; own pages, mapped files)",
  `${searched.webProcess.rssMb.toFixed(0)} MB (${searched.webProcess.anonMb.toFixed(0)} MB, ${searched.webProcess.fileMb.toFixed(0)} MB)`,
  "< 400 MB",
  searched.webProcess.rssMb < 400,
);
row(
  "real window: web process memory (peak) for the same steps with WebKit's compositing off, so no software OpenGL (own pages, mapped files)",
  `${withoutGl.webProcess.peakMb.toFixed(0)} MB (${withoutGl.webProcess.anonMb.toFixed(0)} MB, ${withoutGl.webProcess.fileMb.toFixed(0)} MB)`,
  "none",
  null,
);
const faultRow = (what, faults) =>
  row(what, `${faults.toLocaleString("en-US")} (${ms((faults * faultUs) / 1000)} at this machine's cost per page)`, "none", null);
faultRow("real window: pages the web process touched the first time, from its start to the dashboard", started.webProcess.faults);
faultRow("real window: the same, from its start to the end of the steps above", window.webProcess.faults);
row("real window: open Invoices in a window that has made the same reads once before", ms(cold.openInvoices.ms), "< 300 ms", cold.openInvoices.ms < 300);
row("real window: open Invoices again, its answer still in the page's cache (the page's own part)", ms(cold.reopenInvoices.ms), "none", null);
row("this machine: memory touched the first time, per 4 KiB page", `${faultUs.toFixed(1)} µs`, "none: what each fresh page of a reply costs here", null);

console.log("| what | measured | target | met | floor |\n|---|---|---|---|---|");
for (const r of rows) console.log(`| ${r.what} | ${r.measured} | ${r.target} | ${r.met} | ${r.floor} |`);
