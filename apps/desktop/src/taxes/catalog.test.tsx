import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage, translate } from "../i18n";
import { toggleTaxId } from "../items/itemModel";
import { mountApp } from "../test/mountApp";
import { rateText, rateType, typedRate } from "./taxModel";

beforeEach(() => changeLanguage("en"));

const rate = (id: number, name: string, r: string, extra: Record<string, unknown> = {}) => ({
  id,
  business_id: 1,
  name,
  rate: r,
  compound: 0,
  is_default: 0,
  sort: id,
  archived_at: null,
  ...extra,
});

describe("tax rate texts", () => {
  it.each([
    ["7.50", "7.5%"],
    ["20", "20%"],
    ["-15", "-15%"],
    ["0.0", "0%"],
    ["-0", "0%"],
    ["9.975", "9.975%"],
    ["1e1", "10%"],
  ])("shows %j as %j", (r, want) => expect(rateText(r)).toBe(want));

  it.each([
    [0, "21", "Standard"],
    [0, "-15", "Withholding"],
    [1, "-15", "Compound (on top of other taxes)"],
    [1, "5", "Compound (on top of other taxes)"],
  ])("types compound %s rate %s as %j", (compound, r, want) => expect(rateType(translate, { compound, rate: r })).toBe(want));

  it("turns the first comma typed into a point", () => {
    expect(typedRate("7,5")).toBe("7.5");
    expect(typedRate("1,234,5")).toBe("1.234,5");
  });

  it("ticks tax ids at the end and unticks every copy", () => {
    expect(toggleTaxId(["9", "3"], "4", true)).toEqual(["9", "3", "4"]);
    expect(toggleTaxId(["4", "9", "4"], "4", false)).toEqual(["9"]);
  });
});

describe("the tax settings tab", () => {
  it("lists rates with their type and default, adds preset rates, and saves the calculation settings", async () => {
    const bridge = mountApp("/settings?tab=taxes", {
      list_taxes: () => [rate(1, "IVA 21%", "21.00", { is_default: 1 }), rate(2, "IRPF -15%", "-15"), rate(3, "Recargo", "5.2", { compound: 1 })],
      apply_tax_preset: () => 0,
      update_business: () => null,
    });
    const rows = await screen.findAllByTestId("tax-row");
    expect(rows.map((r) => r.textContent)).toEqual([
      "IVA 21%Default21%Standard",
      "IRPF -15%-15%Withholding",
      "Recargo5.2%Compound (on top of other taxes)",
    ]);
    expect((document.getElementById("tax-preset-country") as HTMLSelectElement).value).toBe("ES");
    expect(screen.getByTestId("preset-rates").textContent).toBe("IVA 21%IVA 10%");
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await screen.findByText("Added 0 tax rates");
    expect(bridge.calls.find((c) => c.cmd === "apply_tax_preset")!.args).toEqual({ business_id: 1, country: "ES" });

    fireEvent.change(document.getElementById("tax-rounding")!, { target: { value: "per_document" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    const input = bridge.calls.find((c) => c.cmd === "update_business")!.args.input as Record<string, unknown>;
    expect(input).toMatchObject({ id: 1, name: "Alpha", price_mode: "exclusive", tax_rounding: "per_document" });
    await waitFor(() => expect(bridge.count("bootstrap")).toBe(2));
  });

  it("saves a new rate with its flags, keeps the dialog open on a refusal, and archives without asking", async () => {
    const bridge = mountApp("/settings?tab=taxes", {
      list_taxes: () => [],
      save_tax: ({ input }) => {
        if ((input as { rate: string }).rate === "101") throw "Tax rate must be a number between -100 and 100";
        return 7;
      },
    });
    await screen.findByText("No tax rates yet.");
    fireEvent.click(screen.getByRole("button", { name: "Add tax rate" }));
    const dialog = await screen.findByRole("dialog");
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(document.getElementById("tax-name")!, { target: { value: "GST" } });
    fireEvent.change(document.getElementById("tax-rate")!, { target: { value: "101" } });
    fireEvent.click(save);
    await screen.findByText("Tax rate must be a number between -100 and 100");
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.change(document.getElementById("tax-rate")!, { target: { value: "7,5" } });
    fireEvent.click(within(dialog).getByText("Compound — calculated on the amount plus other taxes"));
    bridge.handlers.list_taxes = () => [rate(7, "GST", "7.5", { compound: 1 })];
    bridge.handlers.archive_tax = () => null;
    fireEvent.click(save);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.calls.filter((c) => c.cmd === "save_tax").pop()!.args).toEqual({
      business_id: 1,
      id: null,
      input: { name: "GST", rate: "7.5", compound: true, is_default: false },
    });
    await screen.findByTestId("tax-row");
    fireEvent.click(screen.getByRole("button", { name: "Archive" }));
    await waitFor(() => expect(bridge.count("archive_tax")).toBe(1));
    expect(bridge.calls.find((c) => c.cmd === "archive_tax")!.args).toEqual({ business_id: 1, id: 7 });
  });
});

describe("the items page", () => {
  const item = {
    id: 4,
    business_id: 1,
    name: "Design",
    description: "Hourly work",
    sku: "D-1",
    unit: "hrs",
    unit_price: "80",
    tax_ids: ["1", "9"],
    created_at: "2025-01-01",
    archived_at: null,
  };

  it("shows tax names of archived rates, starts a new item with the default rate, and sends an empty price as 0", async () => {
    const bridge = mountApp("/items", {
      list_items: () => [item],
      list_taxes: ({ include_archived }) =>
        include_archived ? [rate(1, "IVA 21%", "21", { is_default: 1 }), rate(9, "Old VAT", "16", { archived_at: "2024-01-01" })] : [rate(1, "IVA 21%", "21", { is_default: 1 })],
      save_item: () => 5,
    });
    const row = await screen.findByTestId("item-row");
    expect(row.textContent).toContain("Design · D-1");
    expect(row.textContent).toContain("IVA 21%Old VAT");
    expect(row.textContent).toMatch(/80\.00/);

    fireEvent.click(screen.getByRole("button", { name: "New item" }));
    const dialog = await screen.findByRole("dialog");
    expect((within(dialog).getByLabelText("IVA 21%") as HTMLInputElement).checked).toBe(true);
    fireEvent.change(document.getElementById("item-name")!, { target: { value: "Hosting" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await screen.findByText("Item saved");
    expect(bridge.calls.find((c) => c.cmd === "save_item")!.args).toEqual({
      business_id: 1,
      id: null,
      input: { name: "Hosting", description: "", sku: "", unit: "", unit_price: "0", tax_ids: ["1"] },
    });
  });

  it("keeps an archived rate's id when an item is saved, and archives from the row without opening it", async () => {
    const bridge = mountApp("/items", {
      list_items: () => [item],
      list_taxes: () => [rate(1, "IVA 21%", "21")],
      save_item: () => 4,
      archive_item: () => null,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Archive" }));
    await waitFor(() => expect(bridge.count("archive_item")).toBe(1));
    expect(bridge.calls.find((c) => c.cmd === "archive_item")!.args).toEqual({ business_id: 1, id: 4, archived: true });
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(screen.getByTestId("item-row"));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByLabelText("IVA 21%"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await screen.findByText("Item saved");
    expect((bridge.calls.find((c) => c.cmd === "save_item")!.args.input as { tax_ids: string[] }).tax_ids).toEqual(["9"]);
  });
});
