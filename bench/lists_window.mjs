// The long lists in the real window (tallyvane under a virtual X display) on a copy of the
// benchmark data set: the same steps as lists_page.mjs, run by page_probe.js inside the web view,
// with the typed key made inside the page (there is no keyboard to drive). Prints one JSON
// object: the figures and the memory of the web process and of the window's own process as the
// steps end.
//   node bench/lists_window.mjs DATABASE [cold|dashboard|searches]
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { descendants, largest } from "./processes.mjs";

const [database, mode] = process.argv.slice(2);
if (!database) throw new Error("usage: node bench/lists_window.mjs DATABASE [cold|dashboard|searches]");
const root = resolve(import.meta.dirname, "..");
const exe = process.env.TALLYVANE_EXE || join(root, "build/apps/desktop/native/tallyvane");

const dataDir = mkdtempSync(join(tmpdir(), "tallyvane-window-bench-"));
copyFileSync(database, join(dataDir, "tallyvane.db"));
const script = join(dataDir, "probe.js");
// "cold": the replies alone as the window's first reads, and the page's own part of opening
// Invoices; "dashboard": the window as it starts, before any list (its memory is the baseline);
// "searches": thirty searches of the invoice list, for what the web process keeps of them.
const steps = { cold: "runColdReplies", dashboard: "ready", searches: "runSearches" }[mode] ?? "runAll";
writeFileSync(script, `${readFileSync(join(import.meta.dirname, "page_probe.js"), "utf8")}\nreturn await window.__listsProbe.${steps}();\n`);
mkdirSync(join(root, "test-artifacts"), { recursive: true });

const spawnedAt = Date.now();
const child = spawn("sh", [join(root, "apps/desktop/native/shell/tests/xvfb.sh"), exe], {
  env: {
    ...process.env,
    TALLYVANE_DATA_DIR: dataDir,
    TALLYVANE_TEST_EXIT_AFTER_BOOTSTRAP: "1",
    TALLYVANE_TEST_WAIT_FOR: '[data-testid="business-switcher"]',
    TALLYVANE_TEST_SCRIPT: script,
    ...(mode ? {} : { TALLYVANE_TEST_SNAPSHOT: join(root, "test-artifacts/bench-window.png") }),
  },
  stdio: ["ignore", "ignore", "pipe"],
});
let result = null;
let failure = null;
let pending = "";
child.stderr.setEncoding("utf8");
child.stderr.on("data", (chunk) => {
  pending += chunk;
  let end;
  while ((end = pending.indexOf("\n")) >= 0) {
    const line = pending.slice(0, end);
    pending = pending.slice(end + 1);
    const m = /^tallyvane: test script (result|failed): (.*)$/.exec(line);
    if (!m) continue;
    if (m[1] === "failed") {
      failure = m[2];
      continue;
    }
    // Read now: the window quits moments after printing.
    const figures = JSON.parse(m[2]);
    // The dashboard's paint on the wall clock, less the spawn: the window's start as a user waits for it.
    const ready = figures.ready ?? figures;
    if (ready.dashboardPaintedAt) figures.spawnToDashboardMs = ready.dashboardPaintedAt - spawnedAt;
    result = {
      ...figures,
      webProcess: largest(descendants(child.pid, (_, name) => name.startsWith("WebKitWebProces"))),
      // The window's own process: GTK, WebKit's UI side and the back end with its page cache.
      uiProcess: largest(descendants(child.pid, (_, name) => name === "tallyvane")),
    };
  }
});
const code = await new Promise((done) => child.on("exit", done));
rmSync(dataDir, { recursive: true, force: true });
if (!result) throw new Error(`the window gave no figures (exit ${code}): ${failure ?? "no result printed"}`);
console.log(JSON.stringify(result));
