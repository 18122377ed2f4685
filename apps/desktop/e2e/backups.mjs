// End-to-end walk of the backups tab in Debian's Chromium against the dev bridge, as a new user
// would: choose a backup folder (the folder dialog answered from the test queue), back up at once
// and see the archive listed, add a customer afterwards, restore the archive and see that customer
// gone again, then turn automatic backups on.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createBusiness, expectText, go, toastsGone } from "./shared-steps.mjs";

export const options = { artifacts: "backups", viewport: { width: 1280, height: 820 } };

const root = mkdtempSync(join(tmpdir(), "tallyvane-backups-e2e-"));
const folder = join(root, "Dropbox", "Tallyvane");
// The archive "Back up now" wrote, before the customer that the restore must take away.
let manualArchive = "";
export function teardown() {
  rmSync(root, { recursive: true, force: true });
}

async function addCustomer(page, name) {
  await go(page, "/customers");
  await page.getByRole("button", { name: "New customer" }).first().click();
  await page.fill("#customer-name", name);
  await page.getByRole("dialog").getByRole("button", { name: "Save", exact: true }).click();
  await expectText(page, "Customer added");
  await expectText(page, name);
}

export const scenarios = [
  [
    "a new user sets up a business and a first customer",
    async ({ page, bridge }) => {
      await createBusiness(page, bridge, { country: "US", name: "Harbor Light Studio" });
      await addCustomer(page, "Keeper & Sons");
    },
  ],
  [
    "the backup folder comes from the folder dialog and automatic backups are saved",
    async ({ page, bridge, shot }) => {
      await go(page, "/settings?tab=backups");
      await expectText(page, "Scheduled backups");
      await expectText(page, `Your data is stored at: ${bridge.dataDir}`);
      // Nothing is listed before the first backup.
      assert.equal(await page.getByText("Recent backups").count(), 0);
      await bridge.queueDialog({ kind: "open", value: folder });
      await page.getByRole("button", { name: "Choose a folder…" }).click();
      await page.locator("#backup-folder").and(page.locator(`[value="${folder}"]`)).waitFor();
      await page.getByRole("switch").click();
      await page.locator("#backup-keep").fill("10");
      await page.getByRole("button", { name: "Save changes" }).click();
      // The folder does not exist yet: automatic backups need one that does.
      await expectText(page, "Choose a folder that exists for scheduled backups");
      await page.getByRole("switch").click();
      await page.getByRole("button", { name: "Save changes" }).click();
      await expectText(page, "Settings saved");
      await shot("backups-tab-saved");
    },
  ],
  [
    "back up now writes the archive into the folder and lists it",
    async ({ page, shot }) => {
      await page.getByRole("button", { name: "Back up now" }).click();
      await expectText(page, "Backup saved");
      const list = page.getByTestId("recent-backups");
      await list.waitFor();
      const names = readdirSync(folder).filter((n) => n.startsWith("Tallyvane-backup-") && n.endsWith(".zip"));
      assert.equal(names.length, 1);
      manualArchive = names[0];
      await expectText(page, manualArchive);
      await shot("backups-tab-listed");
    },
  ],
  [
    "a keep typed and not saved stays through Back up now, and leaving asks",
    async ({ page }) => {
      const list = page.getByTestId("recent-backups");
      await toastsGone(page);
      await page.locator("#backup-keep").fill("30");
      // Archives are named to the second: the next one is a second archive, listed as a new answer.
      await page.waitForTimeout(1100);
      await page.getByRole("button", { name: "Back up now" }).click();
      await expectText(page, "Backup saved");
      await list.getByRole("listitem").nth(1).waitFor();
      assert.equal(await page.locator("#backup-keep").inputValue(), "30");
      await page.getByRole("tab", { name: "Preferences" }).click();
      const question = page.getByRole("dialog", { name: "Leave without saving?" });
      await question.getByRole("button", { name: "Leave", exact: true }).click();
      await page.waitForFunction(() => window.location.hash === "#/settings?tab=preferences");
    },
  ],
  [
    "a customer added after the backup is gone once the backup is restored",
    async ({ page, bridge, shot }) => {
      await addCustomer(page, "Added Later Inc");
      await go(page, "/settings?tab=backups");
      const list = page.getByTestId("recent-backups");
      await list.waitFor();
      // The toasts of the steps before stand over the list's right edge, where Restore is.
      await toastsGone(page);
      await list.getByRole("listitem").filter({ hasText: manualArchive }).getByRole("button", { name: "Restore" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("heading", { name: "Restore this backup?" }).waitFor();
      await shot("backups-restore-confirm");
      await dialog.getByRole("button", { name: "Replace my data" }).click();
      await expectText(page, "Backup restored. A safety copy of your previous data was kept.", 30000);
      await page.waitForFunction(() => window.location.hash === "#/");
      assert.equal(await page.getByRole("dialog").count(), 0);
      // The safety copy of the data as it was before lies in the data folder.
      assert.ok(existsSync(join(bridge.dataDir, "safety-backups")));
      assert.equal(readdirSync(join(bridge.dataDir, "safety-backups")).filter((n) => n.endsWith(".zip")).length, 1);

      // The list may show its cached rows for a moment while it is fetched again.
      await go(page, "/customers");
      await expectText(page, "Keeper & Sons");
      await page.getByText("Added Later Inc", { exact: true }).waitFor({ state: "detached", timeout: 8000 });
      await shot("customers-after-restore");
    },
  ],
  [
    // Only now: the scheduler's first round, a few seconds after start, backs up at once when they
    // are on, and an archive of the same second as "Back up now" would replace that one, taking in
    // the customer the restore above must take away.
    "with a folder that exists, automatic backups are turned on",
    async ({ page, shot }) => {
      await go(page, "/settings?tab=backups");
      await expectText(page, "Scheduled backups");
      await page.getByRole("switch").click();
      await page.getByRole("button", { name: "Save changes" }).click();
      await expectText(page, "Settings saved");
      assert.equal(await page.getByRole("switch").getAttribute("aria-checked"), "true");
      assert.equal(await page.locator("#backup-keep").inputValue(), "10");
      await shot("backups-tab-automatic");
    },
  ],
];
