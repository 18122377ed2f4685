// End-to-end walk of the page in Debian's Chromium against the dev bridge, as a new user would.
// Prints "N passed, N failed" and exits non-zero on any failure.
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { startDevbridge } from "./devbridge.mjs";
// `node e2e/run.mjs documents` walks e2e/documents.mjs; without a name, e2e/scenarios.mjs.
const suite = process.argv[2] ?? "scenarios";
if (!/^[a-z]+$/.test(suite)) throw new Error(`unknown suite ${suite}`);
const { scenarios } = await import(`./${suite}.mjs`);

const artifacts = resolve(import.meta.dirname, "../../../test-artifacts");
mkdirSync(artifacts, { recursive: true });

const bridge = await startDevbridge();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

let passed = 0;
let failed = 0;
try {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  const env = { page, bridge, shot: (name) => page.screenshot({ path: join(artifacts, `${name}.png`) }) };
  // The steps build on each other (one data folder, one user), so the first failure ends the walk.
  for (const [name, step] of scenarios) {
    try {
      await step(env);
      if (pageErrors.length) throw new Error(`page errors: ${pageErrors.splice(0).join("; ")}`);
      passed++;
      console.log(`ok   ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}\n     ${String(e?.stack ?? e).split("\n").slice(0, 6).join("\n     ")}`);
      await env.shot(`failure-${passed + failed}`).catch(() => {});
      break;
    }
  }
  const skipped = scenarios.length - passed - failed;
  console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
} finally {
  await browser.close();
  await bridge.stop();
}
process.exit(failed ? 1 : 0);
