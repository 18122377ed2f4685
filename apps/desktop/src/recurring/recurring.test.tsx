import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { blankLine } from "../documents/editorModel";
import { changeLanguage } from "../i18n";
import type { Business } from "../shell/types";
import { businessRow, REFERENCE, type FakeBridge, type Handler } from "../shell/fakeBridge";
import { bootReply, mountApp } from "../test/mountApp";
import { newSchedule, newTemplate, profileInput, scheduleFromProfile, templateFromProfile, templateLines, type RecurringProfile } from "./recurringModel";

beforeEach(() => changeLanguage("en"));

const business = businessRow(1, "Alpha", { payment_terms_days: 14, default_notes: "Thanks!" }) as Business;

function profile(extra: Partial<RecurringProfile> = {}): RecurringProfile {
  return {
    id: 3,
    business_id: 1,
    customer_id: 8,
    customer_name: "Ana",
    name: "Retainer",
    frequency: "quarterly",
    interval: 3,
    start_date: "2025-01-15",
    end_date: null,
    max_count: null,
    next_index: 2,
    due_days: 30,
    auto_send: 0,
    mark_sent: 1,
    active: 1,
    template: {
      currency: "EUR",
      language: "es",
      price_mode: "inclusive",
      reference: "PO-1",
      tax_exempt: false,
      reverse_charge: true,
      discount: { kind: "percent", value: "10" },
      notes: null,
      terms: "Net 30",
      footer: "Foot",
      theme: "classic",
      lines: [
        { item_id: 4, name: "Design", description: null, quantity: "2", unit: "h", unit_price: "80.00", discount: { kind: "amount", value: "5" }, tax_ids: ["1"] },
      ],
    },
    last_run_at: null,
    created_at: "2025-01-01 00:00:00",
    next_date: "2025-07-15",
    generated_count: 2,
    runs: [],
    ...extra,
  };
}

describe("what Save sends", () => {
  it("builds the profile from the two forms and the filled lines", () => {
    const p = profile();
    const schedule = scheduleFromProfile(p);
    const template = templateFromProfile(p, business, "2025-06-01");
    const lines = [...templateLines(p.template), blankLine(["1"])];
    const input = profileInput(schedule, template, lines);
    expect(input).toMatchObject({
      name: "Retainer",
      customer_id: 8,
      frequency: "quarterly",
      interval: 3,
      start_date: "2025-01-15",
      end_date: null,
      max_count: null,
      due_days: 30,
      auto_send: false,
      mark_sent: true,
      active: true,
    });
    expect(input.template).toEqual({
      kind: "invoice",
      customer_id: 8,
      number: "",
      issue_date: "2025-01-15",
      due_date: "",
      valid_until: "",
      reference: "PO-1",
      currency: "EUR",
      language: "es",
      price_mode: "inclusive",
      tax_exempt: false,
      reverse_charge: true,
      discount: { kind: "percent", value: "10" },
      notes: "",
      terms: "Net 30",
      footer: "Foot",
      theme: "classic",
      credit_for_id: null,
      lines: [{ item_id: 4, name: "Design", description: "", quantity: "2", unit: "h", unit_price: "80.00", discount: { kind: "amount", value: "5" }, tax_ids: ["1"] }],
    });
  });

  it.each([
    [{ interval: "" }, { interval: 1 }],
    [{ interval: "0" }, { interval: 1 }],
    [{ interval: "abc" }, { interval: 1 }],
    [{ interval: "1.5" }, { interval: 1.5 }],
    [{ due_days: "" }, { due_days: 0 }],
    [{ max_count: "" }, { max_count: null }],
    [{ max_count: "12" }, { max_count: 12 }],
    [{ end_date: "2026-01-01" }, { end_date: "2026-01-01" }],
  ])("reads the boxes %j as %j", (patch, want) => {
    const schedule = { ...newSchedule(business, "2025-06-01"), customer_id: 1, ...patch };
    expect(profileInput(schedule, newTemplate(business, "2025-06-01"), [])).toMatchObject(want);
  });

  it("sends a zero discount and an empty theme as null, and no blank line", () => {
    const template = { ...newTemplate(business, "2025-06-01"), discount: { kind: "percent" as const, value: "0" } };
    const input = profileInput({ ...newSchedule(business, "2025-06-01"), customer_id: 1 }, template, [{ ...blankLine(), unit_price: "0" }]);
    expect([input.template.discount, input.template.theme, input.template.lines]).toEqual([null, null, []]);
  });

  it("starts a new profile from the business", () => {
    expect(newSchedule(business, "2025-06-01")).toMatchObject({ frequency: "monthly", interval: "1", start_date: "2025-06-01", due_days: "14", mark_sent: true, active: true, auto_send: false });
    expect(newSchedule(null, "2025-06-01").due_days).toBe("30");
    expect(newTemplate(business, "2025-06-01")).toMatchObject({ currency: "EUR", language: "en", price_mode: "exclusive", notes: "Thanks!", terms: "" });
  });
});

function mount(hash: string, extra: Record<string, Handler>): FakeBridge {
  return mountApp(hash, {
    bootstrap: () => bootReply([business]),
    reference_data: () => ({ ...REFERENCE, document_languages: [{ code: "en", name: "English" }, { code: "es", name: "Español" }] }),
    list_taxes: () => [{ id: 1, business_id: 1, name: "IVA 21%", rate: "21", compound: 0, is_default: 1, sort: 0, archived_at: null }],
    calc_document: () => ({ currency: "EUR", exponent: 2, tax_inclusive: false, lines: [], subtotal: 0, line_discount_total: 0, discount: 0, taxable_total: 0, tax_breakdown: [], tax_total: 0, total: 0 }),
    list_items: () => [],
    ...extra,
  });
}

describe("the recurring list", () => {
  it("shows the empty state without Run now", async () => {
    mount("/recurring", { list_recurring: () => [] });
    await screen.findByText("No recurring invoices");
    expect(screen.queryByRole("button", { name: "Run now" })).toBeNull();
    expect(screen.getByRole("button", { name: "New recurring invoice" })).toBeTruthy();
  });

  it("labels frequencies, hides a paused profile's next date, and reports what Run now made", async () => {
    let made = 0;
    const bridge = mount("/recurring", {
      list_recurring: () => [profile(), profile({ id: 4, name: "Rent", frequency: "monthly", interval: 1, active: 0, next_date: "2025-07-01" })],
      run_recurring_now: () => made,
    });
    const rows = await screen.findAllByTestId("recurring-row");
    expect(rows[0].textContent).toContain("Every 3 × quarterly");
    expect(rows[0].textContent).toContain("Active");
    expect(rows[1].textContent).toContain("Monthly");
    expect(rows[1].textContent).toContain("—");
    expect(rows[1].textContent).toContain("Paused");
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    await screen.findByText("Nothing is due right now");
    made = 3;
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    await screen.findByText("Generated 3 invoices");
    expect(bridge.calls.find((c) => c.cmd === "run_recurring_now")!.args).toEqual({});
    fireEvent.click(rows[1]);
    await waitFor(() => expect(window.location.hash).toBe("#/recurring/4"));
  });
});

describe("the recurring editor", () => {
  it("asks for a customer before saving, takes the customer's terms, currency and language, and moves to the saved profile", async () => {
    const customers = [{ id: 8, name: "Ana", company: null, email: null, currency: "USD", language: "es", tax_exempt: 0, payment_terms_days: 21 }];
    const bridge = mount("/recurring/new", {
      list_customers: () => customers,
      save_recurring: () => 12,
      get_recurring: () => profile({ id: 12 }),
    });
    await screen.findByText("Schedule");
    expect((document.getElementById("recurring-due") as HTMLInputElement).value).toBe("14");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Choose a customer first");
    expect(bridge.count("save_recurring")).toBe(0);

    fireEvent.click(screen.getByTestId("customer-picker"));
    fireEvent.click(await screen.findByRole("option", { name: /Ana/ }));
    await waitFor(() => expect((document.getElementById("recurring-due") as HTMLInputElement).value).toBe("21"));
    fireEvent.change(document.getElementById("recurring-name")!, { target: { value: "Monthly retainer" } });
    fireEvent.change(document.getElementById("recurring-interval")!, { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Recurring invoice saved");
    const input = bridge.calls.find((c) => c.cmd === "save_recurring")!.args.input as ReturnType<typeof profileInput>;
    expect(input).toMatchObject({ name: "Monthly retainer", customer_id: 8, interval: 1, due_days: 21 });
    expect(input.template).toMatchObject({ customer_id: 8, currency: "USD", language: "es", tax_exempt: false, lines: [] });
    await waitFor(() => expect(window.location.hash).toBe("#/recurring/12"));
  });

  it("refuses counts and due days out of range on the form, and asks before a changed profile is left", async () => {
    const customers = [{ id: 8, name: "Ana", company: null, email: null, currency: "EUR", language: "es", tax_exempt: 0, payment_terms_days: null }];
    const bridge = mount("/recurring/new", { list_customers: () => customers, list_recurring: () => [], save_recurring: () => 12 });
    await screen.findByText("Schedule");
    fireEvent.click(screen.getByTestId("customer-picker"));
    fireEvent.click(await screen.findByRole("option", { name: /Ana/ }));
    fireEvent.change(document.getElementById("recurring-max")!, { target: { value: "0" } });
    await screen.findByText("Enter a whole number from 1 to 100000");
    fireEvent.change(document.getElementById("recurring-due")!, { target: { value: "-5" } });
    await screen.findByText("Enter a whole number from 0 to 3650");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Correct the fields marked in red first");
    expect(bridge.count("save_recurring")).toBe(0);

    fireEvent.click(screen.getByRole("button", { name: "Recurring invoices" }));
    await screen.findByRole("dialog", { name: "Leave without saving?" });
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Leave without saving?" })).toBeNull());
    expect(window.location.hash).toBe("#/recurring/new");
    expect((document.getElementById("recurring-max") as HTMLInputElement).value).toBe("0");
  });

  it("fills from the stored profile, pauses, lists runs and opens only those with an invoice", async () => {
    let active = 1;
    const bridge = mount("/recurring/3", {
      list_customers: () => [],
      get_recurring: () =>
        profile({
          active,
          runs: [
            { id: 2, profile_id: 3, occurrence_index: 1, occurrence_date: "2025-04-15", document_id: null, emailed: 0, error: "database error: disk full", number: null, created_at: "" },
            { id: 1, profile_id: 3, occurrence_index: 0, occurrence_date: "2025-01-15", document_id: 40, emailed: 1, error: null, number: "INV-0007", created_at: "" },
          ],
        }),
      set_recurring_active: (args) => {
        active = args.active ? 1 : 0;
        return null;
      },
    });
    await screen.findByRole("heading", { name: "Retainer" });
    expect(screen.getByText(/^Next invoice on/)).toBeTruthy();
    expect((document.getElementById("recurring-interval") as HTMLInputElement).value).toBe("3");
    expect(screen.getByTestId("line-items").querySelectorAll("input")[0]).toBeTruthy();

    const runs = screen.getAllByTestId("recurring-run");
    expect(runs[0].textContent).toContain("—");
    expect(runs[0].textContent).toContain("database error: disk full");
    expect(runs[1].textContent).toContain("INV-0007");
    expect(runs[1].textContent).toContain("Emailed");
    fireEvent.click(runs[0]);
    expect(window.location.hash).toBe("#/recurring/3");
    fireEvent.click(runs[1]);
    await waitFor(() => expect(window.location.hash).toBe("#/documents/40"));

    window.location.hash = "/recurring/3";
    fireEvent.click(await screen.findByRole("button", { name: "Pause" }));
    await screen.findByRole("button", { name: "Resume" });
    expect(bridge.calls.find((c) => c.cmd === "set_recurring_active")!.args).toEqual({ business_id: 1, id: 3, active: false });
    await waitFor(() => expect(screen.queryByText(/^Next invoice on/)).toBeNull());
  });

  it("keeps the confirmation open when a delete fails, and leaves for the list when it succeeds", async () => {
    let fail = true;
    mount("/recurring/3", {
      list_customers: () => [],
      get_recurring: () => profile(),
      delete_recurring: () => {
        if (fail) throw "database error: locked";
        return null;
      },
      list_recurring: () => [],
    });
    fireEvent.click(await screen.findByTestId("recurring-delete"));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await screen.findByText("database error: locked");
    expect(screen.getByRole("dialog")).toBeTruthy();
    fail = false;
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(window.location.hash).toBe("#/recurring"));
  });
});
