// Steps every walk takes (not a walk itself: run.mjs takes only plain names): waiting for a text
// to show, moving to a route as a link would, and calling the back end directly.

/** Waits until the exact text is visible somewhere on the page. */
export async function expectText(page, text, timeout = 8000) {
  await page.getByText(text, { exact: true }).first().waitFor({ state: "visible", timeout });
}

/** Sets the location hash, as a link inside the page does. */
export async function go(page, hash) {
  await page.evaluate((h) => (window.location.hash = h), hash);
}

/** The back end directly, for what no screen of a suite owns; a failed command throws its text. */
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
