import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import type { Business } from "../shell/types";
import { businessRow, installBridge, REFERENCE, type FakeBridge } from "../shell/fakeBridge";
import { createQueryClient } from "../shell/query";
import { AppRoot } from "../shell/routes";
import { pass, startFakeClock } from "../test/clock";
import { bootReply, mountApp, renderApp } from "../test/mountApp";
import { formFromRow, inputFromForm } from "./BusinessSettingsTab";
import { SETTINGS_TABS } from "./SettingsPage";

beforeEach(() => changeLanguage("en"));

describe("the business form", () => {
  it("opens nulls as empty texts and a non-array extra_ids as an empty list", () => {
    const form = formFromRow(businessRow(1, "Alpha", { extra_ids: "not json", payment_terms_days: null }) as Business);
    expect(form.extra_ids).toEqual([]);
    expect(form.legal_name).toBe("");
    const input = inputFromForm(form);
    expect(input.payment_terms_days).toBe(0);
    expect(input.legal_name).toBe("");
    expect(input.price_mode).toBe("exclusive");
    expect(input.id).toBe(1);
  });

  it("sends typed day counts as numbers", () => {
    const form = formFromRow(businessRow(1, "Alpha", { payment_terms_days: 14 }) as Business);
    expect(inputFromForm(form).payment_terms_days).toBe(14);
    expect(inputFromForm({ ...form, quote_validity_days: "21" }).quote_validity_days).toBe(21);
    expect(inputFromForm({ ...form, quote_validity_days: "abc" }).quote_validity_days).toBe(0);
  });
});

describe("the settings page", () => {
  let bridge: FakeBridge;
  let stored: Record<string, unknown>;

  beforeEach(() => {
    stored = {};
    const row = businessRow(1, "Alpha", { default_notes: null });
    bridge = installBridge({
      bootstrap: () => bootReply([row]),
      reference_data: () => REFERENCE,
      get_settings: () => ({}),
      preview_number: ({ pattern }) => String(pattern).replace("{####}", "0042"),
      set_setting: ({ key, value }) => {
        if (String(key).startsWith("numbering.") && !String(value).includes("{#")) throw "The number format must include a counter such as {####}";
        stored[String(key)] = value;
        return null;
      },
      update_business: () => null,
    });
  });

  const mount = renderApp;

  it("opens the business tab when no tab is named, and none for an unknown tab", async () => {
    mount("/settings");
    expect((await screen.findByRole("tab", { name: "Business" })).getAttribute("aria-selected")).toBe("true");
    window.location.hash = "/settings?tab=nonsense";
    await waitFor(() => expect(screen.queryAllByRole("tab", { selected: true })).toHaveLength(0));
  });

  it("previews the default patterns and stops saving at the first refused pattern", async () => {
    mount("/settings?tab=numbering");
    await screen.findByText("Looks like: INV-0042");
    expect(screen.getByText("Looks like: QUO-0042")).toBeTruthy();
    fireEvent.change(document.getElementById("pattern-quote")!, { target: { value: "Q-" } });
    await screen.findByText("Looks like: Q-");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("The number format must include a counter such as {####}");
    expect(stored).toEqual({ "numbering.invoice": "INV-{####}" });
    expect(bridge.count("update_business")).toBe(0);
  });

  it("keeps what is typed when the stored patterns arrive late, and shows only the newest preview", async () => {
    let releaseSettings = () => {};
    bridge.handlers.get_settings = () =>
      new Promise((resolve) => (releaseSettings = () => resolve({ "numbering.invoice": "F-{####}" })));
    bridge.handlers.preview_number = ({ pattern }) => {
      const text = String(pattern).replace("{####}", "0042");
      // The first keystroke's answer comes back after the second's (60 ms on the test's clock).
      return pattern === "A-{####}" ? new Promise((resolve) => setTimeout(() => resolve(text), 60)) : text;
    };
    mount("/settings?tab=numbering");
    await waitFor(() => expect(bridge.count("get_settings")).toBe(1));
    releaseSettings();
    const field = (await screen.findByDisplayValue("F-{####}")) as HTMLInputElement;
    startFakeClock();
    fireEvent.change(field, { target: { value: "A-{####}" } });
    fireEvent.change(field, { target: { value: "AB-{####}" } });
    await pass(200);
    expect(bridge.calls.filter((c) => c.cmd === "preview_number").map((c) => c.args.pattern)).toContain("A-{####}");
    expect(screen.getByText("Looks like: AB-0042")).toBeTruthy();
    expect(field.value).toBe("AB-{####}");
  });

  it("fills the patterns from every stored answer until one is typed over, and again once it is saved", async () => {
    let answer: Record<string, unknown> = { "numbering.invoice": "F-{####}" };
    bridge.handlers.get_settings = () => answer;
    const client = createQueryClient();
    render(
      <QueryClientProvider client={client}>
        <AppRoot />
      </QueryClientProvider>,
    );
    window.location.hash = "/settings?tab=numbering";
    const field = (await screen.findByDisplayValue("F-{####}")) as HTMLInputElement;
    const answered = async (patterns: Record<string, unknown>) => {
      answer = patterns;
      const before = bridge.count("get_settings");
      await act(() => client.invalidateQueries());
      await waitFor(() => expect(bridge.count("get_settings")).toBe(before + 1));
    };

    await answered({ "numbering.invoice": "G-{####}" });
    await waitFor(() => expect(field.value).toBe("G-{####}"));

    fireEvent.change(field, { target: { value: "H-{####}" } });
    await answered({ "numbering.invoice": "K-{####}" });
    expect(field.value).toBe("H-{####}");

    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    expect(stored["numbering.invoice"]).toBe("H-{####}");
    await answered({ "numbering.invoice": "M-{####}", email_templates: { quote: { subject: "Offer" } } });
    await waitFor(() => expect(field.value).toBe("M-{####}"));
    expect(screen.getAllByPlaceholderText("Subject")[1]).toHaveProperty("value", "Offer");
  });

  it("saves patterns, defaults with numeric day counts, and the templates in that order", async () => {
    mount("/settings?tab=numbering");
    await screen.findByText("Looks like: INV-0042");
    fireEvent.change(screen.getAllByDisplayValue("30")[0], { target: { value: "" } });
    fireEvent.change(screen.getAllByPlaceholderText("Subject")[0], { target: { value: "Invoice {document_number}" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    const order = bridge.calls.map((c) => c.cmd).filter((c) => c === "set_setting" || c === "update_business");
    expect(order).toEqual(["set_setting", "set_setting", "set_setting", "update_business", "set_setting"]);
    const update = bridge.calls.find((c) => c.cmd === "update_business")!.args.input as Record<string, unknown>;
    expect(update).toMatchObject({ name: "Alpha", payment_terms_days: 0, quote_validity_days: 30, default_notes: "" });
    expect(stored.email_templates).toEqual({ invoice: { subject: "Invoice {document_number}" } });
  });

  it.each([["-5"], ["99,999,999,999"], ["3651"]])("refuses default terms of %s days on the form and saves nothing", async (typed) => {
    mount("/settings?tab=numbering");
    await screen.findByText("Looks like: INV-0042");
    fireEvent.change(screen.getAllByDisplayValue("30")[0], { target: { value: typed } });
    await screen.findByText("Enter a whole number from 0 to 3650");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Correct the fields marked in red first");
    expect(bridge.count("set_setting")).toBe(0);
    expect(bridge.count("update_business")).toBe(0);
  });
});

describe("leaving a settings tab with unsaved changes", () => {
  let bridge: FakeBridge;
  let row: Record<string, unknown>;
  let backup: Record<string, unknown>;

  const prompt = () => screen.findByRole("dialog", { name: "Leave without saving?" });
  const noPrompt = () => waitFor(() => expect(screen.queryByRole("dialog", { name: "Leave without saving?" })).toBeNull());
  const field = (id: string) => document.getElementById(id) as HTMLInputElement | HTMLSelectElement;
  const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));

  beforeEach(() => {
    row = businessRow(1, "Alpha");
    backup = { enabled: false, folder: "", frequency: "daily", keep: 14, last_run_at: null, last_path: null, last_error: null };
    bridge = mountApp("/settings", {
      bootstrap: () => bootReply([row]),
      reference_data: () => ({ ...REFERENCE, fonts: ["Inter", "Poppins"], theme_defaults: { theme: "classic", font: "Inter", heading_font: "Inter" } }),
      get_settings: () => ({}),
      set_setting: () => null,
      preview_number: ({ pattern }) => String(pattern).replace("{####}", "0042"),
      preview_theme: () => "",
      update_business: ({ input }) => {
        row = { ...row, ...(input as Record<string, unknown>) };
        return null;
      },
      list_taxes: () => [],
      get_smtp: () => ({ config: null, has_password: false }),
      email_log: () => [],
      save_smtp: () => ({ stored_in_keychain: false, password_location: "none" }),
      get_backup_config: () => ({ config: backup, backups: [] }),
      save_backup_config: ({ config }) => {
        backup = config as Record<string, unknown>;
        return null;
      },
      list_documents: () => [],
    });
  });

  it("lets every tab be left unasked while nothing was changed", async () => {
    for (const [id, shown] of [
      ["business", "Business details"],
      ["design", "Custom labels"],
      ["taxes", "Calculation"],
      ["numbering", "Document numbers"],
      ["email", "Send from your own email address"],
      ["backups", "Scheduled backups"],
      ["preferences", "Appearance & language"],
    ]) {
      act(() => {
        window.location.hash = `/settings?tab=${id}`;
      });
      await screen.findByText(shown);
    }
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=preferences"));
    expect(screen.queryByRole("dialog", { name: "Leave without saving?" })).toBeNull();
  });

  it("asks on the numbering tab: staying keeps the pattern, leaving drops it, by a tab and by the navigation", async () => {
    act(() => {
      window.location.hash = "/settings?tab=numbering";
    });
    await screen.findByText("Looks like: INV-0042");
    fireEvent.change(field("pattern-invoice"), { target: { value: "RE-{YYYY}-{####}-X" } });

    tab("Taxes");
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    await noPrompt();
    fireEvent.click(screen.getByRole("link", { name: "Invoices" }));
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    await noPrompt();
    expect(window.location.hash).toBe("#/settings?tab=numbering");
    expect(field("pattern-invoice").value).toBe("RE-{YYYY}-{####}-X");

    tab("Taxes");
    fireEvent.click(await screen.findByRole("button", { name: "Leave" }));
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=taxes"));
    tab("Numbering & defaults");
    await waitFor(() => expect(field("pattern-invoice").value).toBe("INV-{####}"));

    fireEvent.change(field("pattern-invoice"), { target: { value: "RE-{####}" } });
    fireEvent.click(screen.getByRole("link", { name: "Invoices" }));
    fireEvent.click(await screen.findByRole("button", { name: "Leave" }));
    await waitFor(() => expect(window.location.hash).toBe("#/invoices"));
    expect(bridge.count("set_setting")).toBe(0);
  });

  // Each tab with a save bar: an edit asks and is kept when the user stays; once saved, it leaves unasked.
  it.each([
    ["business", "business-name", "Alpha Tischlerei", "Settings saved"],
    ["design", "Body font", "Poppins", "Settings saved"],
    ["taxes", "tax-price-mode", "inclusive", "Settings saved"],
    ["numbering", "pattern-invoice", "RE-{YYYY}-{####}-X", "Settings saved"],
    ["email", "smtp-host", "smtp.alpha.test", "Email settings saved."],
    ["email", "smtp-password", "app-password", "Email settings saved."],
    ["backups", "backup-frequency", "weekly", "Settings saved"],
  ])("asks before the %s tab's edit of %s is dropped, and not once it is saved", async (id, control, typed, savedText) => {
    act(() => {
      window.location.hash = `/settings?tab=${id}`;
    });
    const edited = () => field(control) ?? (screen.getByLabelText(control) as HTMLSelectElement);
    await waitFor(() => expect(edited()).toBeTruthy());
    fireEvent.change(edited(), { target: { value: typed } });

    tab("Preferences");
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    await noPrompt();
    expect(window.location.hash).toBe(`#/settings?tab=${id}`);
    expect(edited().value).toBe(typed);

    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText(savedText);
    tab("Preferences");
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=preferences"));
    expect(screen.queryByRole("dialog", { name: "Leave without saving?" })).toBeNull();
  });
});

describe("what a settings tab shows after its save and after later answers", () => {
  let bridge: FakeBridge;
  let row: Record<string, unknown>;
  let stored: Record<string, unknown>;

  const prompt = () => screen.findByRole("dialog", { name: "Leave without saving?" });
  const noPrompt = () => waitFor(() => expect(screen.queryByRole("dialog", { name: "Leave without saving?" })).toBeNull());
  const field = (id: string) => document.getElementById(id) as HTMLInputElement | HTMLSelectElement;
  const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
  const open = async (id: string) => {
    act(() => {
      window.location.hash = `/settings?tab=${id}`;
    });
    const label = SETTINGS_TABS.find((x) => x.id === id)!.label;
    await waitFor(() => expect(screen.getByRole("tab", { selected: true }).textContent).toBe(label));
  };
  const save = () => fireEvent.click(screen.getByRole("button", { name: "Save changes" }));

  beforeEach(() => {
    row = businessRow(1, "Alpha");
    stored = {};
    bridge = mountApp("/settings", {
      bootstrap: () => bootReply([row]),
      reference_data: () => ({ ...REFERENCE, fonts: ["Inter", "Poppins", "Lato"], theme_defaults: { theme: "classic", font: "Inter", accent: "#0ea5e9" } }),
      get_settings: () => ({ ...stored }),
      set_setting: ({ key, value }) => {
        stored[String(key)] = value;
        return null;
      },
      preview_number: ({ pattern }) => String(pattern).replace("{####}", "0042"),
      preview_theme: () => "",
      update_business: ({ input }) => {
        row = { ...row, ...(input as Record<string, unknown>) };
        return null;
      },
      set_business_logo: ({ source_path }) => {
        row = { ...row, logo_path: source_path ? "logos/new.png" : null };
        return null;
      },
      read_file_data_url: () => "data:image/png;base64,AAAA",
      "plugin:dialog|open": () => "/pictures/new.png",
      list_taxes: () => [],
    });
  });

  // Back on the tab at once, well within the cache's five seconds: it shows what was saved, and a
  // second save of another member keeps it.
  it.each([
    {
      id: "design",
      label: "Invoice design",
      edit: () => fireEvent.change(screen.getByLabelText("Body font"), { target: { value: "Lato" } }),
      shown: () => (screen.getByLabelText("Body font") as HTMLSelectElement).value,
      editAgain: () => fireEvent.change(field("design-accent"), { target: { value: "#ff0000" } }),
      kept: () => [(stored.theme as Record<string, unknown>).font, (stored.theme as Record<string, unknown>).accent],
      want: ["Lato", "#ff0000"],
    },
    {
      id: "numbering",
      label: "Numbering & defaults",
      edit: () => fireEvent.change(field("pattern-invoice"), { target: { value: "RE-{####}" } }),
      shown: () => field("pattern-invoice").value,
      editAgain: () => fireEvent.change(field("pattern-quote"), { target: { value: "AN-{####}" } }),
      kept: () => [stored["numbering.invoice"], stored["numbering.quote"]],
      want: ["RE-{####}", "AN-{####}"],
    },
  ])("shows the $id tab's saved value when it is opened again after another tab", async ({ id, label, edit, shown, editAgain, kept, want }) => {
    await open(id);
    await screen.findByText("Save changes");
    await waitFor(() => expect(shown()).toBeTruthy());
    edit();
    const typed = shown();
    save();
    await screen.findByText("Settings saved");
    tab("Taxes");
    await screen.findByText("Calculation");
    tab(label);
    await waitFor(() => expect(shown()).toBe(typed));

    editAgain();
    save();
    await waitFor(() => expect(kept()).toEqual(want));
  });

  it("keeps the taxes tab's unsaved choice when the business row comes back, and shows the stored one otherwise", async () => {
    await open("taxes");
    const mode = (await screen.findByLabelText("Prices you enter are")) as HTMLSelectElement;
    expect(mode.value).toBe("exclusive");
    // Stored elsewhere (a restore, another window's save): the row comes back changed.
    row = { ...row, price_mode: "inclusive" };
    act(() => bridge.emit("data-changed", "recurring"));
    await waitFor(() => expect(mode.value).toBe("inclusive"));
    tab("Business");
    await screen.findByText("Business details");
    await noPrompt();

    tab("Taxes");
    const rounding = (await screen.findByLabelText("Tax rounding")) as HTMLSelectElement;
    fireEvent.change(rounding, { target: { value: "per_document" } });
    row = { ...row, price_mode: "exclusive" };
    const reads = bridge.count("bootstrap");
    act(() => bridge.emit("data-changed", "recurring"));
    await waitFor(() => expect(bridge.count("bootstrap")).toBe(reads + 1));
    expect([field("tax-price-mode").value, field("tax-rounding").value]).toEqual(["inclusive", "per_document"]);
    tab("Business");
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    await noPrompt();
    save();
    await screen.findByText("Settings saved");
    expect(row).toMatchObject({ price_mode: "inclusive", tax_rounding: "per_document" });
  });

  it("keeps the business tab's typed name through a logo upload, and saves it with the new logo", async () => {
    await open("business");
    const name = (await screen.findByDisplayValue("Alpha")) as HTMLInputElement;
    fireEvent.change(name, { target: { value: "Alpha Tischlerei" } });
    fireEvent.click(screen.getByRole("button", { name: "Upload logo" }));
    await screen.findByTestId("logo-preview");
    expect(name.value).toBe("Alpha Tischlerei");
    save();
    await screen.findByText("Settings saved");
    expect(row).toMatchObject({ name: "Alpha Tischlerei", logo_path: "logos/new.png" });
    tab("Preferences");
    await screen.findByText("Appearance & language");
    await noPrompt();
  });

  it("asks at each Back of the window with an edit, and goes one entry back when left", async () => {
    for (const id of ["preferences", "business", "numbering"]) await open(id);
    await screen.findByText("Looks like: INV-0042");
    fireEvent.change(field("pattern-invoice"), { target: { value: "RE-{####}" } });

    act(() => window.history.back());
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    await noPrompt();
    expect(window.location.hash).toBe("#/settings?tab=numbering");
    expect(field("pattern-invoice").value).toBe("RE-{####}");

    act(() => window.history.back());
    await prompt();
    fireEvent.click(screen.getByRole("button", { name: "Leave" }));
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=business"));
    await screen.findByText("Business details");
    act(() => window.history.back());
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=preferences"));
    // Forward again: the entries are the ones the page made.
    act(() => window.history.forward());
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=business"));
    act(() => window.history.forward());
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=numbering"));
    expect(bridge.count("set_setting")).toBe(0);
  });
});
