// End-to-end walks of the page in Debian's Chromium against the dev bridge, as a new user would.
// `node e2e/run.mjs [suite …]` walks e2e/<suite>.mjs for each name (default: scenarios), each on a
// fresh data folder of its own, one after the other. Each suite prints "N passed, N failed" (with
// ", N skipped" when a failure ended its walk); the exit code is non-zero when any step failed.
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { startDevbridge } from "./devbridge.mjs";

// A step that hangs past this fails instead of holding the test run.
const STEP_LIMIT_MS = 120_000;

const suites = process.argv.slice(2);
if (suites.length === 0) suites.push("scenarios");
for (const s of suites) if (!/^[a-z]+$/.test(s)) throw new Error(`unknown suite ${s}`);

const root = resolve(import.meta.dirname, "../../../test-artifacts");

/** A failure's lines: its whole message (a walk may list many problems) and where it was raised. */
function whole(e) {
  const stack = String(e?.stack ?? e).split("\n");
  const message = e instanceof Error ? String(e.message).split("\n").length : 1;
  return stack.slice(0, message + 5);
}

function withLimit(promise, name) {
  let timer;
  const limit = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`step "${name}" took longer than ${STEP_LIMIT_MS / 1000} s`)), STEP_LIMIT_MS);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** Walks one suite and returns whether every step passed. */
async function walk(browser, suite) {
  const { scenarios, options = {}, teardown } = await import(`./${suite}.mjs`);
  // Also when a signal ends the run midway (teardowns only remove temporary files, synchronously).
  if (teardown) process.once("exit", teardown);
  const artifacts = options.artifacts ? join(root, options.artifacts) : root;
  mkdirSync(artifacts, { recursive: true });
  console.log(`# ${suite}`);

  let passed = 0;
  let failed = 0;
  let bridge = null;
  let context = null;
  try {
    bridge = await startDevbridge(options.env);
    context = await browser.newContext({ locale: options.locale ?? "en-US", viewport: options.viewport ?? { width: 1280, height: 820 } });
    const page = await context.newPage();
    // As a user does: the one-time address leaves the bridge's cookie in this browser context.
    await page.goto(bridge.openUrl);
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(e.message));
    const env = {
      page,
      bridge,
      shot: (name) => page.screenshot({ path: join(artifacts, `${name}.png`), fullPage: Boolean(options.fullPage) }),
    };
    // The steps build on each other (one data folder, one user), so the first failure ends the walk.
    for (const [name, step] of scenarios) {
      try {
        await withLimit(step(env), name);
        if (pageErrors.length) throw new Error(`page errors: ${pageErrors.splice(0).join("; ")}`);
        passed++;
        console.log(`ok   ${name}`);
      } catch (e) {
        failed++;
        console.log(`FAIL ${name}\n     ${whole(e).join("\n     ")}`);
        await env.shot(`failure-${passed + failed}`).catch(() => {});
        break;
      }
    }
  } catch (e) {
    // The suite could not start (no dev bridge, no browser page): that is a failure too.
    failed++;
    console.log(`FAIL ${suite} could not start\n     ${String(e?.stack ?? e).split("\n").slice(0, 6).join("\n     ")}`);
  } finally {
    await context?.close().catch(() => {});
    await bridge?.stop();
  }
  const skipped = Math.max(0, scenarios.length - passed - failed);
  console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
  return failed === 0;
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
let ok = true;
try {
  for (const suite of suites) ok = (await walk(browser, suite)) && ok;
} finally {
  await browser.close();
}
process.exit(ok ? 0 : 1);
