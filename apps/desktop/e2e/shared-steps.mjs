// Steps every walk takes (not a walk itself: run.mjs takes only plain names): waiting for a text
// to show, and moving to a route as a link would.

/** Waits until the exact text is visible somewhere on the page. */
export async function expectText(page, text, timeout = 8000) {
  await page.getByText(text, { exact: true }).first().waitFor({ state: "visible", timeout });
}

/** Sets the location hash, as a link inside the page does. */
export async function go(page, hash) {
  await page.evaluate((h) => (window.location.hash = h), hash);
}
