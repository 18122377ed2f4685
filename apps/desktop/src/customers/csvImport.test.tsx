import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import type { FakeBridge, Handler } from "../shell/fakeBridge";
import { mountApp } from "../test/mountApp";

beforeEach(() => changeLanguage("en"));

const FILE = "Customer Name;E-Mail;Stadt;Währung\nAnna;anna@example.com;Köln;eur\nBen;ben.example;Bonn;\nAnna B;ANNA@example.com ;Köln;\n";

function open(extra: Record<string, Handler>): FakeBridge {
  return mountApp("/customers", {
    list_customers: () => [],
    "plugin:dialog|open": () => "/home/ana/exports/Kunden.csv",
    read_text_file: () => FILE,
    import_customers_preview: () => [
      { row: 0, status: "new", message: null, existing_id: null },
      { row: 1, status: "invalid", message: "Invalid email address: ben.example", existing_id: null },
      { row: 2, status: "duplicate_in_file", message: "Appears earlier in this file", existing_id: null },
    ],
    import_customers_commit: () => ({ imported: 1, skipped: 2 }),
    ...extra,
  });
}

async function chooseFile() {
  fireEvent.click(await screen.findByRole("button", { name: "Import CSV" }));
  const dialog = await screen.findByRole("dialog");
  fireEvent.click(within(dialog).getByRole("button", { name: "Choose CSV file" }));
  return dialog;
}

describe("the CSV import dialog", () => {
  it("reads the chosen file, guesses the columns, previews and imports", async () => {
    const bridge = open({});
    const dialog = await chooseFile();
    await within(dialog).findByText("Kunden.csv · 3 rows");
    expect(bridge.calls.find((c) => c.cmd === "plugin:dialog|open")!.args).toMatchObject({
      multiple: false,
      filters: [{ name: "CSV", extensions: ["csv", "txt"] }],
    });
    expect(bridge.calls.find((c) => c.cmd === "read_text_file")!.args).toEqual({ path: "/home/ana/exports/Kunden.csv" });
    const select = (field: string) => dialog.querySelector<HTMLSelectElement>(`select[data-field="${field}"]`)!;
    expect([select("name").value, select("email").value, select("billing_city").value, select("currency").value]).toEqual([
      "Customer Name",
      "E-Mail",
      "Stadt",
      "Währung",
    ]);
    expect(select("company").value).toBe("");

    fireEvent.click(within(dialog).getByRole("button", { name: "Preview 3 rows" }));
    await within(dialog).findByTestId("import-summary");
    const sent = bridge.calls.find((c) => c.cmd === "import_customers_preview")!.args;
    expect(sent).toEqual({
      business_id: 1,
      rows: [
        { name: "Anna", email: "anna@example.com", billing_city: "Köln", currency: "EUR" },
        { name: "Ben", email: "ben.example", billing_city: "Bonn", currency: "" },
        { name: "Anna B", email: "ANNA@example.com", billing_city: "Köln", currency: "" },
      ],
    });
    expect(within(dialog).getByTestId("import-summary").textContent).toBe("Will be added: 1Invalid — skipped: 1Duplicate row — skipped: 1");
    const rows = within(dialog).getAllByTestId("import-row");
    expect(rows.map((r) => r.querySelector("td")!.textContent)).toEqual(["2", "3", "4"]);
    expect(rows[1].textContent).toContain("Invalid email address: ben.example");
    expect(rows[2].textContent).not.toContain("Appears earlier");
    expect(dialog.querySelector('select[data-field="name"]')).toBeNull();

    fireEvent.click(within(dialog).getByRole("button", { name: "Import 1 customers" }));
    await screen.findByText("Imported 1 customers (2 skipped)");
    expect(bridge.calls.find((c) => c.cmd === "import_customers_commit")!.args).toEqual(sent);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("holds the preview back until a name or company column is matched, and starts empty when reopened", async () => {
    open({});
    const dialog = await chooseFile();
    await within(dialog).findByText("Kunden.csv · 3 rows");
    fireEvent.change(dialog.querySelector('select[data-field="name"]')!, { target: { value: "" } });
    expect((within(dialog).getByRole("button", { name: "Preview 3 rows" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(dialog.querySelector('select[data-field="company"]')!, { target: { value: "Customer Name" } });
    expect((within(dialog).getByRole("button", { name: "Preview 3 rows" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Import CSV" }));
    const again = await screen.findByRole("dialog");
    expect(within(again).getByRole("button", { name: "Choose CSV file" })).toBeTruthy();
    expect(within(again).queryByTestId("import-file")).toBeNull();
  });

  it("shows a refused file and leaves the dialog as it was; a cancelled choice does nothing", async () => {
    let path: string | null = null;
    const bridge = open({
      "plugin:dialog|open": () => path,
      read_text_file: () => {
        throw "File is too large (max 20 MB)";
      },
    });
    const dialog = await chooseFile();
    await waitFor(() => expect(bridge.count("plugin:dialog|open")).toBe(1));
    expect(bridge.count("read_text_file")).toBe(0);
    path = "/big.csv";
    fireEvent.click(within(dialog).getByRole("button", { name: "Choose CSV file" }));
    await screen.findByText("File is too large (max 20 MB)");
    expect(within(dialog).queryByTestId("import-file")).toBeNull();
  });

  it("disables the import when no row is new, and keeps the preview when the import fails", async () => {
    const bridge = open({
      import_customers_preview: () => [{ row: 0, status: "new", message: null, existing_id: null }],
      import_customers_commit: () => {
        throw "database error: disk I/O error";
      },
      read_text_file: () => "name\nSolo\n",
    });
    const dialog = await chooseFile();
    fireEvent.click(await within(dialog).findByRole("button", { name: "Preview 1 rows" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "Import 1 customers" }));
    await screen.findByText("database error: disk I/O error");
    expect(within(dialog).getByTestId("import-summary")).toBeTruthy();
    expect(bridge.count("import_customers_commit")).toBe(1);

    bridge.handlers.import_customers_preview = () => [{ row: 0, status: "duplicate", message: "Already in Tallyvane — will be left as is", existing_id: 9 }];
    fireEvent.click(within(dialog).getByRole("button", { name: "Choose another file" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "Preview 1 rows" }));
    const button = await within(dialog).findByRole("button", { name: "Import 0 customers" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(within(dialog).getByTestId("import-summary").textContent).toBe("Already exists — skipped: 1");
  });
});
