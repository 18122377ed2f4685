// The editors in a French business: what is typed is what is sent, or it is refused in place;
// unsaved work is asked about; a missing record says so; the keyboard reaches everything.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeLanguage } from "../i18n";
import { setCurrencyExponents, setFormatLocale } from "../shell/format";
import { businessRow, REFERENCE, type FakeBridge, type Handler } from "../shell/fakeBridge";
import { pass, startFakeClock } from "../test/clock";
import { bootReply, mountApp } from "../test/mountApp";
import { CALC_PAUSE_MS } from "./useLiveTotals";

const REF = { ...REFERENCE, payment_methods: ["bank_transfer"], document_languages: [{ code: "fr", name: "Français" }] };

beforeEach(() => setCurrencyExponents(REFERENCE.currencies));
afterEach(async () => {
  await changeLanguage("en");
  setFormatLocale("en-US");
});

function mountFrench(hash: string, handlers: Record<string, Handler>): FakeBridge {
  return mountApp(hash, {
    bootstrap: () => bootReply([businessRow(1, "Garage Martin", { locale: "fr-FR", country: "FR" })], { active_business_id: 1, ui_language: "fr" }),
    reference_data: () => REF,
    list_taxes: () => [],
    list_items: () => [],
    ...handlers,
  });
}

const compagnie = { id: 1, name: "Compagnie Internationale de Mécanique", company: null, email: "compta@cim.test", currency: "EUR", language: "fr", tax_exempt: 0, payment_terms_days: null };
const imago = { id: 2, name: "Imago Studio", company: null, email: null, currency: "JPY", language: "fr", tax_exempt: 0, payment_terms_days: 14 };

/** `document_defaults` numbering with the year of the issue date asked for (today: 2026-01-05). */
const defaults = (args: Record<string, unknown>) => {
  const date = typeof args.issue_date === "string" ? args.issue_date : "2026-01-05";
  return {
    issue_date: date,
    due_date: null,
    valid_until: null,
    number: `FA-${date.slice(0, 4)}-008`,
    currency: "EUR",
    language: "fr",
    price_mode: "exclusive",
    tax_exempt: false,
    notes: null,
    terms: null,
    default_tax_ids: [],
  };
};
const calc = () => ({ currency: "EUR", exponent: 2, tax_inclusive: false, lines: [{ amount: 186 }], subtotal: 186, line_discount_total: 0, discount: 0, taxable_total: 186, tax_breakdown: [], tax_total: 0, total: 186 });

function newInvoice(extra: Record<string, Handler> = {}) {
  return mountFrench("/documents/new?kind=invoice", {
    document_defaults: defaults,
    list_customers: () => [compagnie, imago],
    calc_document: calc,
    save_document: () => 41,
    get_document: () => {
      throw "not found";
    },
    list_documents: () => [],
    ...extra,
  });
}

const prompt = () => screen.findByRole("dialog", { name: "Quitter sans enregistrer ?" });
const noPrompt = () => screen.queryByRole("dialog", { name: "Quitter sans enregistrer ?" });

const field = (id: string) =>
  waitFor(() => {
    const el = document.getElementById(id) as HTMLInputElement | null;
    if (!el) throw new Error(`#${id} not shown`);
    return el;
  });

describe("the invoice editor in a French business", () => {
  it("takes a decimal comma as typed and refuses letters in place, sending nothing", async () => {
    const bridge = newInvoice();
    const price = await screen.findByLabelText("Prix");
    fireEvent.change(price, { target: { value: "1,859" } });
    fireEvent.blur(price);
    expect((price as HTMLInputElement).value).toBe("1,859");
    await waitFor(() => expect(bridge.calls.filter((c) => c.cmd === "calc_document").at(-1)?.args.input).toMatchObject({ lines: [{ unit_price: "1.859" }] }));

    const calls = bridge.count("calc_document");
    startFakeClock();
    fireEvent.change(price, { target: { value: "1e30" } });
    expect(screen.getByRole("alert").textContent).toBe("Saisissez un nombre, par exemple 1234,50");
    await pass(10 * CALC_PAUSE_MS);
    expect(bridge.count("calc_document")).toBe(calls);
    expect(screen.getByTestId("sticky-total").textContent).toBe("—");
    vi.useRealTimers();

    fireEvent.click(screen.getByTestId("customer-picker"));
    fireEvent.click(await screen.findByRole("option", { name: /Compagnie/ }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId("customer-picker")));
    fireEvent.click(screen.getByRole("button", { name: "Enregistrer le brouillon" }));
    await screen.findByText("Corrigez d'abord les champs signalés en rouge");
    expect(bridge.count("save_document")).toBe(0);
    expect(document.activeElement).toBe(price);
  });

  it("offers the document discount before any totals have come back", async () => {
    newInvoice({ calc_document: () => new Promise(() => {}) });
    fireEvent.change(await screen.findByLabelText("Prix"), { target: { value: "1e30" } });
    fireEvent.click(await screen.findByRole("button", { name: "+ Ajouter une remise" }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByLabelText("Remise").at(-1)));
    expect(screen.getByTestId("totals-total").textContent).toBe("—");
  });

  it("lets the proposed number follow the issue date until a number is typed", async () => {
    const bridge = newInvoice();
    const number = await field("doc-number");
    expect(number.value).toBe("FA-2026-008");
    fireEvent.change(await field("doc-issue-date"), { target: { value: "2025-12-20" } });
    await waitFor(() => expect(number.value).toBe("FA-2025-008"));
    expect(bridge.calls.filter((c) => c.cmd === "document_defaults").at(-1)?.args).toMatchObject({ kind: "invoice", issue_date: "2025-12-20" });

    fireEvent.change(number, { target: { value: "FA-X-1" } });
    const asked = bridge.count("document_defaults");
    const issue = await field("doc-issue-date");
    startFakeClock();
    fireEvent.change(issue, { target: { value: "2024-06-01" } });
    await pass(1000);
    expect(bridge.count("document_defaults")).toBe(asked);
    expect(number.value).toBe("FA-X-1");
  });

  it("refuses a year past four digits on the date field, in French, and sends neither it nor the save", async () => {
    const bridge = newInvoice();
    const number = await field("doc-number");
    const asked = bridge.count("document_defaults");
    fireEvent.click(screen.getByTestId("customer-picker"));
    fireEvent.click(await screen.findByRole("option", { name: /Compagnie/ }));
    fireEvent.change(await screen.findByLabelText("Prix"), { target: { value: "12" } });
    const issue = await field("doc-issue-date");
    startFakeClock();
    fireEvent.change(issue, { target: { value: "12026-12-17" } });
    await pass(1000);
    expect(screen.getByText("Saisissez une année de 1000 à 9999")).toBeTruthy();
    expect(issue.getAttribute("aria-invalid")).toBe("true");
    expect(bridge.count("document_defaults")).toBe(asked);
    expect(number.value).toBe("FA-2026-008");
    vi.useRealTimers();

    fireEvent.click(screen.getByRole("button", { name: "Enregistrer le brouillon" }));
    await screen.findByText("Corrigez d'abord les champs signalés en rouge");
    expect(bridge.count("save_document")).toBe(0);
    expect(document.activeElement).toBe(issue);

    fireEvent.change(issue, { target: { value: "0999-12-17" } });
    expect(screen.getByText("Saisissez une année de 1000 à 9999")).toBeTruthy();
    fireEvent.change(issue, { target: { value: "2026-12-17" } });
    await waitFor(() => expect(screen.queryByText("Saisissez une année de 1000 à 9999")).toBeNull());
  });

  it("asks before unsaved work is left by the sidebar, Cancel or Back, and not after a save", async () => {
    const bridge = newInvoice();
    const name = await screen.findByPlaceholderText("Article ou prestation");
    fireEvent.change(name, { target: { value: "Vidange" } });

    fireEvent.click(screen.getByRole("link", { name: "Factures" }));
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Continuer la saisie" }));
    await waitFor(() => expect(noPrompt()).toBeNull());
    expect(window.location.hash).toBe("#/documents/new?kind=invoice");

    fireEvent.click(screen.getByRole("button", { name: "Annuler" }));
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Continuer la saisie" }));
    fireEvent.click(screen.getByRole("button", { name: "Retour" }));
    fireEvent.click(await screen.findByRole("button", { name: "Quitter" }));
    await waitFor(() => expect(window.location.hash).not.toBe("#/documents/new?kind=invoice"));

    // A saved document leaves without a question.
    act(() => {
      window.location.hash = "/documents/new?kind=invoice&again=1";
    });
    fireEvent.change(await screen.findByPlaceholderText("Article ou prestation"), { target: { value: "Pneus" } });
    fireEvent.click(screen.getByTestId("customer-picker"));
    fireEvent.click(await screen.findByRole("option", { name: /Compagnie/ }));
    fireEvent.click(screen.getByRole("button", { name: "Enregistrer le brouillon" }));
    await waitFor(() => expect(window.location.hash).toBe("#/documents/41"));
    expect(bridge.count("save_document")).toBe(1);
    expect(noPrompt()).toBeNull();
  });

  it("matches customers as the customer list does, and Enter takes only a listed one", async () => {
    newInvoice();
    const picker = await screen.findByTestId("customer-picker");
    await waitFor(() => expect(document.activeElement).toBe(picker));
    fireEvent.click(picker);
    const search = await screen.findByPlaceholderText("Rechercher nom, entreprise, e-mail…");
    fireEvent.change(search, { target: { value: "img" } });
    await screen.findByText("Aucun résultat");
    fireEvent.keyDown(search, { key: "Enter" });
    expect(picker.textContent).toContain("Choisissez un client");

    fireEvent.change(search, { target: { value: "ima" } });
    await waitFor(() => expect(within(screen.getByRole("listbox")).getAllByRole("option").map((o) => o.textContent)).toEqual(["Imago Studio"]));
    fireEvent.keyDown(search, { key: "Enter" });
    await waitFor(() => expect(picker.textContent).toContain("Imago Studio"));
  });

  it("chooses item suggestions with the arrows and Enter, and puts a new line's name in focus", async () => {
    newInvoice({
      list_items: () => [
        { id: 1, name: "Gazole", sku: null, description: null, unit: "l", unit_price: "1.859", tax_ids: [] },
        { id: 2, name: "Gaz de ville", sku: null, description: null, unit: null, unit_price: "3", tax_ids: [] },
      ],
    });
    const name = await screen.findByPlaceholderText("Article ou prestation");
    fireEvent.focus(name);
    fireEvent.change(name, { target: { value: "ga" } });
    const list = await screen.findByTestId("item-suggestions");
    // Shown with the business's decimal mark.
    expect(list.textContent).toContain("1,859 / l");
    fireEvent.keyDown(name, { key: "ArrowDown" });
    fireEvent.keyDown(name, { key: "ArrowDown" });
    fireEvent.keyDown(name, { key: "Enter" });
    expect((name as HTMLInputElement).value).toBe("Gaz de ville");
    expect(((await screen.findAllByLabelText("Prix"))[0] as HTMLInputElement).value).toBe("3");

    fireEvent.click(screen.getByRole("button", { name: "Ajouter une ligne" }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByPlaceholderText("Article ou prestation")[1]));
  });
});

describe("records that are not there", () => {
  it.each([
    ["/documents/9999", "Factures", "#/invoices"],
    ["/documents/9999/edit", "Retour", "#/invoices"],
    ["/customers/9999", "Clients", "#/customers"],
    ["/recurring/9999", "Factures récurrentes", "#/recurring"],
  ])("%s says so and leads back with %j", async (hash, back, target) => {
    mountFrench(hash, {
      get_document: () => {
        throw "not found";
      },
      get_customer: () => {
        throw "not found";
      },
      get_recurring: () => {
        throw "not found";
      },
      list_documents: () => [],
      list_customers: () => [],
      list_recurring: () => [],
    });
    await screen.findByText("Introuvable");
    fireEvent.click(screen.getByRole("button", { name: back }));
    await waitFor(() => expect(window.location.hash).toBe(target));
  });
});

describe("the customer dialog", () => {
  it("refuses payment terms out of range on the form and asks before dropping changes", async () => {
    const bridge = mountFrench("/customers?new=1", { list_customers: () => [], save_customer: () => 5 });
    fireEvent.change(await field("customer-name"), { target: { value: "Dupont" } });
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Préférences de facturation" }));
    fireEvent.change(await field("customer-terms"), { target: { value: "-5" } });
    await screen.findByText("Saisissez un nombre entier de 0 à 3650");
    fireEvent.click(screen.getByRole("button", { name: "Enregistrer" }));
    await screen.findByText("Corrigez d'abord les champs signalés en rouge");
    expect(bridge.count("save_customer")).toBe(0);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Quitter" }));
    await waitFor(() => expect(document.getElementById("customer-name")).toBeNull());
    expect(bridge.count("save_customer")).toBe(0);
  });
});
