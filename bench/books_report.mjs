// The reports and the dashboard, every figure beside its floor from one run of reports_bench:
// medians of repeated runs, each next to SQLite's own time for the statements the command runs
// (sql_floor.hpp) and the target. Prints a table.
//   node bench/books_report.mjs [BUILD_DIR] [REPETITIONS]
// The data set is the documents benchmark's (bench/documents_data.hpp); the benchmark writes it
// on its first run.
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "..");
const [buildDir = join(root, "build"), repetitions = "5"] = process.argv.slice(2);

const runs = JSON.parse(
  execFileSync(
    join(buildDir, "bench", "reports_bench"),
    ["--benchmark_format=json", `--benchmark_repetitions=${repetitions}`, "--benchmark_report_aggregates_only=true"],
    { cwd: root, encoding: "utf8", maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "inherit"] },
  ),
).benchmarks;
// A benchmark with a fixed iteration count carries it in its name.
const median = (name) =>
  runs.find((b) => (b.run_name === name || b.run_name.startsWith(`${name}/iterations:`)) && b.aggregate_name === "median");
const toMs = (b) => (b.time_unit === "us" ? b.real_time / 1000 : b.time_unit === "ns" ? b.real_time / 1e6 : b.real_time);
const ms = (v) => `${v < 10 ? v.toFixed(2) : v.toFixed(0)} ms`;

const rows = [];
// `target`: a figure in ms, or a ratio to the floor ("1.5x"), or none.
const row = (what, name, floorName, target) => {
  const b = median(name);
  if (!b) return rows.push({ what, measured: "not measured", floor: "", ratio: "", target: target ?? "none", met: "NO" });
  const v = toMs(b);
  const f = floorName ? median(floorName) : null;
  const floor = f ? toMs(f) : NaN;
  let shown = "none";
  let met = "—";
  if (typeof target === "number") {
    shown = `< ${target} ms`;
    met = v < target ? "yes" : "NO";
  } else if (typeof target === "string") {
    shown = `≤ ${target.replace("x", "×")} floor`;
    met = v <= Number.parseFloat(target) * floor ? "yes" : "NO";
  }
  const rowsNote = b.rows === undefined ? "" : ` (${b.rows} rows)`;
  rows.push({ what: `${what}${rowsNote}`, measured: ms(v), floor: f ? ms(floor) : "", ratio: f ? `${(v / floor).toFixed(2)}×` : "", target: shown, met });
};

row("`dashboard`, warm: asked again, database unchanged", "Dashboard", "Dashboard/sqlite_floor", 50);
row("`dashboard` at once after each write, page cache warm (computed again)", "Dashboard/after_a_write", "Dashboard/sqlite_floor", null);
row("`dashboard` asked 1 s after a write (as a user saves, then opens it)", "Dashboard/1s_after_a_write", "Dashboard/sqlite_floor", 50);
row("`dashboard` kept again in the background, from the write (pause and computation)", "Dashboard/kept_again", null, null);
row("`dashboard`, first call after start-up, page cache empty (no warm-up)", "Dashboard/first_call/cold", "Dashboard/sqlite_floor", 200);
row("`dashboard`, first call at once after start-up, warm-up running", "Dashboard/first_call/at_start", "Dashboard/sqlite_floor", 200);
row("start-up warm-up: pages read and the dashboard computed and kept, from setup_app's return", "Dashboard/warm_up_kept", null, null);
row("`dashboard`, first call 1 s after start-up, as the window asks", "Dashboard/first_call/after_1s", "Dashboard/sqlite_floor", 200);
const targets = { payments: "1.5x", aging: 50, sales_by_item: 50, sales_by_customer: 50 };
// The kept reports answer a second call from memory; after a write they are computed again.
const kept = new Set(["aging", "sales_by_item", "sales_by_customer"]);
for (const kind of ["payments", "aging", "sales_by_item", "tax_summary", "profit_loss", "sales_by_customer", "expenses_by_category"]) {
  const how = kept.has(kind) ? ", asked again, database unchanged" : "";
  row(`report \`${kind}\`, one year${how}`, `Report/${kind}`, `Report/${kind}/sqlite_floor`, targets[kind] ?? 50);
  if (kept.has(kind)) {
    row(`report \`${kind}\`, one year, at once after each write (computed again)`, `Report/${kind}/after_a_write`, `Report/${kind}/sqlite_floor`, null);
    row(`report \`${kind}\`, one year, asked 1 s after a write (as a user saves, then opens the reports)`, `Report/${kind}/1s_after_a_write`, `Report/${kind}/sqlite_floor`, 50);
    if (kind === "sales_by_item")
      row(`report \`${kind}\`, kept again in the background, from the write (pause and computation)`, `Report/${kind}/kept_again`, null, null);
  }
}

console.log("| what | measured | floor | × floor | target | met |\n|---|---|---|---|---|---|");
for (const r of rows) console.log(`| ${r.what} | ${r.measured} | ${r.floor} | ${r.ratio} | ${r.target} | ${r.met} |`);
// What the report cache holds after each kept report, as text; it keeps at most 8 replies and 8 MiB.
const keptBytes = [...kept].map((kind) => `${kind} ${((median(`Report/${kind}`)?.kept_bytes ?? NaN) / 1024).toFixed(1)} KiB`);
console.log(`\nKept in memory per report reply: ${keptBytes.join(", ")}.`);
