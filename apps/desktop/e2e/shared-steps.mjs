// Steps every walk takes (not a walk itself: run.mjs takes only plain names): waiting for a text
// to show or toasts to go, moving to a route as a link would, and calling the back end directly.

/** Waits until the exact text is visible somewhere on the page. */
export async function expectText(page, text, timeout = 8000) {
  await page.getByText(text, { exact: true }).first().waitFor({ state: "visible", timeout });
}

/** Waits until every toast has gone, so that none covers what the next step looks at or clicks. */
export async function toastsGone(page) {
  // A pointer resting on a toast keeps it open.
  await page.mouse.move(1, 1);
  await page.waitForFunction(() => !document.querySelector("[data-sonner-toast]"), null, { timeout: 15000 });
}

/** A new user's first business through the welcome screen: country, name and, when given, e-mail. */
export async function createBusiness(page, bridge, { country, name, email }) {
  await page.goto(`${bridge.url}/`);
  await expectText(page, "Welcome to Tallyvane", 15000);
  await page.selectOption("#onboarding-country", country);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.fill("#business-name", name);
  if (email) await page.locator('input[type="email"]').fill(email);
  await page.getByRole("button", { name: "Start invoicing" }).click();
  await page.getByTestId("business-switcher").filter({ hasText: name }).waitFor();
}

/** Chooses the light or dark appearance in the preferences and waits until the page wears it. */
export async function appearance(page, value) {
  await go(page, "/settings?tab=preferences");
  await page.selectOption("#prefs-theme", value);
  await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, value === "dark");
}

/** Sets the location hash, as a link inside the page does. */
export async function go(page, hash) {
  await page.evaluate((h) => (window.location.hash = h), hash);
}

/** The back end directly, for what no screen of a suite owns; rejects with the command's error text. */
export async function api(bridge, cmd, args) {
  const r = await fetch(`${bridge.url}/invoke/${cmd}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tallyvane-Key": bridge.key },
    body: JSON.stringify(args),
  });
  const body = await r.json();
  if (!body.ok) throw new Error(`${cmd}: ${body.error}`);
  return body.value;
}
