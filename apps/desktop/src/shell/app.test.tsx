import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import { businessRow, installBridge, REFERENCE, type FakeBridge } from "./fakeBridge";
import { bootReply, renderApp } from "../test/mountApp";
import { activeBusiness, startStartupReads } from "./app";
import { activeSegment, LAST_DOC_KIND_KEY } from "./frame";
import { formatLocale } from "./format";
import { matchPath, parseRoute } from "./router";
import type { Bootstrap } from "./types";

function boot(businesses: ReturnType<typeof businessRow>[], appSettings: Record<string, unknown> = {}) {
  return bootReply(businesses, appSettings) as Bootstrap;
}

const mount = () => renderApp();

beforeEach(async () => {
  await changeLanguage("en");
  document.documentElement.classList.remove("dark");
});

describe("routes", () => {
  it.each([
    ["/documents/:id", "/documents/12", { id: "12" }],
    ["/documents/:id", "/documents/12/edit", null],
    ["/customers/:id", "/customers/a%20b", { id: "a b" }],
    ["/recurring/new", "/recurring/new", {}],
    ["/invoices", "/quotes", null],
  ])("matchPath(%s, %s)", (pattern, path, want) => {
    expect(matchPath(pattern, path)).toEqual(want);
  });

  it("splits the hash into path, segments and query", () => {
    const r = parseRoute("#/documents/new?kind=quote&customer=3");
    expect(r.path).toBe("/documents/new");
    expect(r.segments).toEqual(["documents", "new"]);
    expect(r.query.get("kind")).toBe("quote");
    expect(parseRoute("").path).toBe("/");
  });

  it.each([
    ["#/", null, ""],
    ["#/settings?tab=numbering", null, "settings"],
    ["#/documents/4?kind=quote", "credit_note", "quotes"],
    ["#/documents/4", "credit_note", "credit-notes"],
    ["#/documents/4", null, "invoices"],
    ["#/nowhere", null, "nowhere"],
  ])("the navigation entry for %s (last list %s) is %j", (hash, last, want) => {
    if (last) sessionStorage.setItem(LAST_DOC_KIND_KEY, last);
    expect(activeSegment(parseRoute(hash))).toBe(want);
  });
});

describe("the active business", () => {
  const a = businessRow(1, "Alpha");
  const b = businessRow(2, "Beta");
  it.each([
    [{ active_business_id: 2 }, "Beta"],
    [{ active_business_id: 9 }, "Alpha"],
    [{ active_business_id: 0 }, "Alpha"],
    [{ active_business_id: "2" }, "Alpha"],
    [{}, "Alpha"],
  ])("with %j is %s", (settings, name) => {
    expect(activeBusiness(boot([a, b], settings))?.name).toBe(name);
  });
  it("is none without businesses", () => expect(activeBusiness(boot([]))).toBeNull());
});

describe("the page", () => {
  let bridge: FakeBridge;
  const start = (b: Bootstrap) => {
    bridge = installBridge({ bootstrap: () => b, reference_data: () => REFERENCE, set_app_setting: () => null });
  };

  it("sends a new installation to the onboarding, replacing the history entry", async () => {
    start(boot([]));
    window.location.hash = "/invoices";
    const before = window.history.length;
    mount();
    await screen.findByText("Welcome to Tallyvane");
    await waitFor(() => expect(window.location.hash).toBe("#/onboarding"));
    expect(window.history.length).toBe(before);
  });

  it("shows the frame with the active business, its language and appearance", async () => {
    start(boot([businessRow(1, "Alpha"), businessRow(2, "Beta", { locale: "de-DE" })], { active_business_id: 2, ui_language: "de", appearance: "dark" }));
    window.location.hash = "/";
    mount();
    expect(await screen.findByTestId("business-switcher")).toHaveProperty("textContent", "Beta");
    expect(screen.getByRole("link", { name: "Rechnungen" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Übersicht" }).getAttribute("aria-current")).toBe("page");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(formatLocale()).toBe("de-DE");
    expect(bridge.count("reference_data")).toBe(1);
  });

  it("draws its first frame from the start-up reads sent before it mounted, asking nothing twice", async () => {
    start(boot([businessRow(1, "Alpha")]));
    window.location.hash = "/";
    startStartupReads();
    expect(bridge.count("bootstrap")).toBe(1);
    mount();
    expect(await screen.findByTestId("business-switcher")).toHaveProperty("textContent", "Alpha");
    expect(bridge.count("bootstrap")).toBe(1);
    expect(bridge.count("reference_data")).toBe(1);
  });

  it("shows the onboarding at /onboarding even when businesses exist", async () => {
    start(boot([businessRow(1, "Alpha")]));
    window.location.hash = "/onboarding";
    mount();
    expect(await screen.findByText("Welcome to Tallyvane")).toBeTruthy();
  });

  it("turns into the fatal screen when bootstrap fails", async () => {
    bridge = installBridge({
      bootstrap: () => {
        throw "Could not open database: disk full";
      },
      reference_data: () => REFERENCE,
    });
    mount();
    expect(await screen.findByText("Tallyvane couldn't start")).toBeTruthy();
    expect(screen.getByText("Could not open database: disk full")).toBeTruthy();
  });

  it("reloads bootstrap on data-changed, but fetches the reference data only once", async () => {
    start(boot([businessRow(1, "Alpha")]));
    window.location.hash = "/";
    mount();
    await screen.findByTestId("business-switcher");
    bridge.handlers.bootstrap = () => boot([businessRow(1, "Alpha renamed")]);
    await act(async () => bridge.emit("data-changed", "recurring"));
    await waitFor(() => expect(screen.getByTestId("business-switcher").textContent).toBe("Alpha renamed"));
    expect(bridge.count("bootstrap")).toBe(2);
    expect(bridge.count("reference_data")).toBe(1);
  });

  it("tells the user when the database turns out damaged after start-up", async () => {
    start(boot([businessRow(1, "Alpha")]));
    window.location.hash = "/";
    mount();
    await screen.findByTestId("business-switcher");
    // The landing screen may show alerts of its own (a read this test does not answer): only the banner counts.
    expect(screen.queryByText("This database file is damaged")).toBeNull();
    bridge.handlers.bootstrap = () => ({ ...boot([businessRow(1, "Alpha")]), database_damaged: true });
    await act(async () => bridge.emit("data-changed", "database-damaged"));
    const alert = (await screen.findByText("This database file is damaged")).closest('[role="alert"]')!;
    expect(alert.textContent).toContain("This database file is damaged");
    expect(alert.textContent).toContain("Restore a backup in Settings → Backups");
  });

  it("creates the first business from the onboarding with the chosen preset and language", async () => {
    start(boot([]));
    let created: Record<string, unknown> | null = null;
    bridge.handlers.create_business = (args) => {
      created = args;
      bridge.handlers.bootstrap = () => boot([businessRow(5, "Tienda Sol")], { active_business_id: 5, ui_language: "es" });
      return 5;
    };
    window.location.hash = "/onboarding";
    mount();
    await screen.findByText("Welcome to Tallyvane");
    fireEvent.change(document.getElementById("onboarding-country")!, { target: { value: "ES" } });
    expect(screen.getByTestId("preset-taxes").textContent).toBe("IVA 21%IVA 10%");
    fireEvent.change(document.getElementById("onboarding-language")!, { target: { value: "es" } });
    fireEvent.click(await screen.findByRole("button", { name: /Continuar/ }));
    const finish = screen.getByRole("button", { name: /Empezar a facturar/ });
    fireEvent.change(document.getElementById("business-name")!, { target: { value: "   " } });
    expect(finish).toHaveProperty("disabled", true);
    fireEvent.change(document.getElementById("business-name")!, { target: { value: "Tienda Sol" } });
    fireEvent.click(finish);
    await waitFor(() => expect(window.location.hash).toBe("#/"));
    expect(created).toMatchObject({
      apply_preset: true,
      input: { name: "Tienda Sol", country: "ES", currency: "EUR", locale: "es-ES", tax_id_label: "NIF", website: "", address_line2: "" },
    });
    const settings = bridge.calls.filter((c) => c.cmd === "set_app_setting").map((c) => c.args);
    expect(settings).toEqual([
      { key: "active_business_id", value: 5 },
      { key: "ui_language", value: "es" },
    ]);
    expect(await screen.findByTestId("business-switcher")).toHaveProperty("textContent", "Tienda Sol");
  });
});
