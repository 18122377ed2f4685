// The walk of a new user through e-mail: the compose dialog sends them to the settings first; a
// preset, then a real SMTP server on loopback entered by hand; a refused login and its hint; the
// test message; the save, which seals the password in a private folder (no keychain here); the
// invoice e-mailed with its PDF (or, in a build without PDF output, the refusal shown); and an
// edited invoice template.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { api, createBusiness, expectText, go, toastsGone } from "./shared-steps.mjs";

const OWNER = "owner@northwind.test";
const PASSWORD = "app-pass-7Qx2";

// The bridge finds no Secret Service (no session bus), so passwords go to the sealed fallback,
// whose key lives under this folder instead of the user's own configuration.
const configHome = mkdtempSync(join(tmpdir(), "tallyvane-e2e-config-"));
export const options = { env: { XDG_CONFIG_HOME: configHome, DBUS_SESSION_BUS_ADDRESS: undefined } };

// A real SMTP server (aiosmtpd, Debian's /usr/bin/python3) on 127.0.0.1 without TLS, accepting one
// login; it reports each command it handled as a JSON line.
const peerScript = resolve(import.meta.dirname, "../../../packages/tally-mail/tests/smtp_peer.py");
let peer = null;
const events = [];

function startPeer() {
  peer = spawn("/usr/bin/python3", [peerScript, "--mode", "plain", "--auth-without-tls", "--user", `${OWNER}:${PASSWORD}`], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  createInterface({ input: peer.stdout }).on("line", (line) => events.push(JSON.parse(line)));
  return waitForEvent((e) => e.event === "listening", 15000).then((e) => e.port);
}

async function waitForEvent(match, timeout = 10000, from = 0) {
  const end = Date.now() + timeout;
  for (;;) {
    const hit = events.slice(from).find(match);
    if (hit) return hit;
    if (Date.now() > end) throw new Error(`the mail server saw no such event; it saw: ${events.map((e) => e.event).join(", ")}`);
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

export function teardown() {
  peer?.kill();
  rmSync(configHome, { recursive: true, force: true });
}

function today(plusDays = 0) {
  const d = new Date();
  d.setDate(d.getDate() + plusDays);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** A screenshot once the toasts have gone, so that nothing covers the screen. */
async function quietShot(page, shot, name) {
  await toastsGone(page);
  await shot(name);
}

async function pressedPreset(page) {
  return (await page.getByTestId("smtp-presets").getByRole("button", { pressed: true }).textContent()).trim();
}

async function openEmailDialog(page, invoice) {
  await go(page, `/documents/${invoice}`);
  await page.getByRole("button", { name: "Email", exact: true }).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  return dialog;
}

/** The subject of the proposal, once the dialog has it. */
async function proposedSubject(page) {
  await page.waitForFunction(() => document.querySelector("#email-subject")?.value, null, { timeout: 60000 });
  return page.inputValue("#email-subject");
}

const ids = {};

export const scenarios = [
  [
    "a business with an e-mail address, a customer and an invoice",
    async ({ page, bridge }) => {
      ids.port = await startPeer();
      await createBusiness(page, bridge, { country: "US", name: "Northwind Studio", email: OWNER });
      const boot = await api(bridge, "bootstrap", {});
      ids.business = boot.businesses[0].id;
      // Customers and invoices have their own walk; here they are set up directly.
      ids.customer = await api(bridge, "save_customer", { business_id: ids.business, id: null, input: { name: "Acme Ltd", email: "billing@acme.test" } });
      ids.invoice = await api(bridge, "save_document", {
        business_id: ids.business,
        id: null,
        input: { kind: "invoice", customer_id: ids.customer, issue_date: today(), due_date: today(30), currency: "USD", lines: [{ name: "Design", quantity: "3", unit_price: "80", tax_ids: [] }] },
      });
    },
  ],
  [
    "e-mailing an invoice before any account is set up leads to the e-mail settings",
    async ({ page, shot }) => {
      const dialog = await openEmailDialog(page, ids.invoice);
      await dialog.getByText(/^Connect your email account first\./).waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Send" }).isDisabled(), true);
      await quietShot(page, shot, "email-not-configured");
      await dialog.getByRole("button", { name: "Set up email" }).click();
      await dialog.waitFor({ state: "detached" });
      await expectText(page, "Send from your own email address");
      assert.equal(new URL(page.url()).hash, "#/settings?tab=email");
    },
  ],
  [
    "the tab starts from the business, and a preset fills server, port and security",
    async ({ page, shot }) => {
      assert.equal(await pressedPreset(page), "Gmail / Google Workspace");
      assert.deepEqual(
        [await page.inputValue("#smtp-host"), await page.inputValue("#smtp-port"), await page.inputValue("#smtp-security")],
        ["", "587", "starttls"],
      );
      assert.equal(await page.inputValue("#smtp-username"), OWNER);
      assert.equal(await page.inputValue("#smtp-from-email"), OWNER);
      assert.equal(await page.inputValue("#smtp-from-name"), "Northwind Studio");
      assert.equal(await page.inputValue("#smtp-test-to"), OWNER);
      const gmailHelp = await page.getByTestId("smtp-help").textContent();

      await page.getByRole("button", { name: "Zoho Mail" }).click();
      assert.equal(await pressedPreset(page), "Zoho Mail");
      assert.match(await page.inputValue("#smtp-host"), /zoho/);
      assert.deepEqual([await page.inputValue("#smtp-port"), await page.inputValue("#smtp-security")], ["465", "tls"]);
      assert.notEqual(await page.getByTestId("smtp-help").textContent(), gmailHelp);
      await quietShot(page, shot, "email-settings-preset");

      // "Other SMTP server" only moves the highlight; the loopback server is then typed by hand.
      await page.getByRole("button", { name: "Other SMTP server" }).click();
      assert.match(await page.inputValue("#smtp-host"), /zoho/);
      await page.fill("#smtp-host", "127.0.0.1");
      await page.fill("#smtp-port", String(ids.port));
      await page.selectOption("#smtp-security", "none");
      await page.fill("#smtp-password", "wrong-password");
    },
  ],
  [
    "a refused login shows the hint about app passwords",
    async ({ page }) => {
      await page.getByRole("button", { name: "Test connection" }).click();
      await page.getByText(/^Could not send email: The server rejected your username or password\. Many providers require an app password\./).waitFor();
      const auth = await waitForEvent((e) => e.event === "auth");
      assert.deepEqual([auth.login, auth.ok], [OWNER, false]);
      assert.equal(await page.getByRole("button", { name: "Save changes" }).isEnabled(), true);
    },
  ],
  [
    "the right password connects and the test message arrives",
    async ({ page }) => {
      const from = events.length;
      await page.fill("#smtp-password", PASSWORD);
      await page.getByRole("button", { name: "Test connection" }).click();
      await expectText(page, `Connected! A test email was sent to ${OWNER}.`, 15000);
      const data = await waitForEvent((e) => e.event === "data", 10000, from);
      assert.deepEqual(data.rcpt, [OWNER]);
      assert.equal(data.message.subject, "Tallyvane test email");
      assert.equal(data.message.from_address, OWNER);
      assert.equal(data.message.from_name, "Northwind Studio");
    },
  ],
  [
    "saving seals the password into the private folder, never in the clear",
    async ({ page, bridge }) => {
      await page.getByRole("button", { name: "Save changes" }).click();
      await expectText(page, "Email settings saved. No system keychain was available, so the password is stored in your local database.");
      assert.equal(await page.inputValue("#smtp-password"), "");
      assert.ok(existsSync(join(configHome, "app.tallyvane.desktop", "smtp-password.key")));
      for (const name of readdirSync(bridge.dataDir).filter((n) => n.startsWith("tallyvane.db"))) {
        assert.equal(readFileSync(join(bridge.dataDir, name)).includes(PASSWORD), false, `${name} holds the password`);
      }
      const stored = await api(bridge, "get_smtp", { business_id: ids.business });
      assert.deepEqual([stored.config.host, stored.config.port, stored.config.security, stored.has_password], ["127.0.0.1", ids.port, "none", true]);
    },
  ],
  [
    "the saved settings come back, and the stored password passes the test",
    async ({ page, shot }) => {
      await go(page, "/settings?tab=business");
      await expectText(page, "Business details");
      await go(page, "/settings?tab=email");
      await expectText(page, "A password is saved. Leave empty to keep it.");
      assert.equal(await page.getAttribute("#smtp-password", "placeholder"), "••••••••");
      assert.equal(await page.inputValue("#smtp-host"), "127.0.0.1");
      assert.equal(await pressedPreset(page), "Other SMTP server");
      // Nothing has been sent to a customer yet, so there is no log card.
      assert.equal(await page.getByTestId("sent-emails").count(), 0);
      await quietShot(page, shot, "email-settings");

      const from = events.length;
      await page.getByRole("button", { name: "Test connection" }).click();
      const auth = await waitForEvent((e) => e.event === "auth", 10000, from);
      assert.equal(auth.ok, true);
      await waitForEvent((e) => e.event === "data", 10000, from);
    },
  ],
  [
    "the invoice is e-mailed with an edited subject and its PDF, and the send is listed",
    async ({ page, bridge, shot }) => {
      const dialog = await openEmailDialog(page, ids.invoice);
      await dialog.getByText(`From ${OWNER}`, { exact: true }).waitFor();
      const subject = await proposedSubject(page);
      assert.match(subject, /INV-/);
      assert.equal(await page.inputValue("#email-to"), "billing@acme.test");
      const attachment = (await dialog.getByTestId("email-attachment").textContent()).trim();
      assert.match(attachment, /^Invoice .*\.pdf$/);
      await page.fill("#email-subject", "Your invoice from Northwind Studio");
      await quietShot(page, shot, "email-compose");
      const from = events.length;
      await dialog.getByRole("button", { name: "Send" }).click();
      await expectText(page, "Email sent to billing@acme.test", 60000);
      await dialog.waitFor({ state: "detached" });

      const data = await waitForEvent((e) => e.event === "data", 10000, from);
      assert.deepEqual(data.rcpt, ["billing@acme.test"]);
      assert.equal(data.message.subject, "Your invoice from Northwind Studio");
      const pdf = data.message.parts.find((p) => p.content_type === "application/pdf");
      assert.equal(pdf?.filename, attachment);
      assert.ok(pdf.size > 1000, `a PDF of ${pdf.size} bytes`);

      // The page reads the invoice again: sent now, with the send in its activity.
      await page.getByTestId("activity").getByText(/billing@acme\.test/).waitFor();
      await go(page, "/settings?tab=email");
      const log = page.getByTestId("sent-emails");
      await log.getByText("Your invoice from Northwind Studio").waitFor();
      assert.equal(await log.getByText("Sent", { exact: true }).count(), 1);
      await quietShot(page, shot, "email-settings-sent");
    },
  ],
  [
    "an edited invoice template is saved with the numbering tab",
    async ({ page, bridge, shot }) => {
      await go(page, "/settings?tab=numbering");
      const card = page.getByTestId("email-templates");
      await card.waitFor();
      const subject = "Invoice {document_number} from {business_name} — thank you";
      await card.getByLabel("Invoice — Subject").fill(subject);
      await card.getByLabel("Payment reminder — Message").fill("Hi {customer_name}, {document_number} is now overdue.");
      await page.getByRole("button", { name: "Save changes" }).click();
      await expectText(page, "Settings saved");
      const settings = await api(bridge, "get_settings", { business_id: ids.business });
      assert.deepEqual(settings.email_templates, { invoice: { subject }, reminder: { body: "Hi {customer_name}, {document_number} is now overdue." } });
      await card.scrollIntoViewIfNeeded();
      await quietShot(page, shot, "email-templates");

      // The next proposal for the invoice follows the edited template.
      const { number } = await api(bridge, "get_document", { business_id: ids.business, id: ids.invoice });
      const dialog = await openEmailDialog(page, ids.invoice);
      assert.equal(await proposedSubject(page), `Invoice ${number} from Northwind Studio — thank you`);
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
    },
  ],
];
