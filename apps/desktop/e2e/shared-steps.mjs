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
