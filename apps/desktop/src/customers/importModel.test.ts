import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage, translate } from "../i18n";
import { frequencyLabel } from "../recurring/frequency";
import {
  buildImportRows,
  fileNameOf,
  guessColumnMapping,
  IMPORT_FIELDS,
  importHeaderSynonyms,
  parseCsvText,
  previewSummary,
  type ColumnMapping,
  type ImportPreviewRow,
} from "./importModel";

const REF = {
  currencies: [{ code: "EUR" }, { code: "USD" }, { code: "GBP" }],
  presets: [
    { code: "DE", name: "Germany" },
    { code: "ES", name: "Spain" },
    { code: "GB", name: "United Kingdom" },
    { code: "OTHER", name: "Other / Custom" },
  ],
};

function mapping(partial: Partial<ColumnMapping>): ColumnMapping {
  return { ...guessColumnMapping([]), ...partial };
}

describe("column matching", () => {
  it("maps another program's headers without the user's help", () => {
    const { headers } = parseCsvText("Customer Name;E-Mail;Stadt\nAnna;anna@example.com;Köln\n");
    expect(headers).toEqual(["Customer Name", "E-Mail", "Stadt"]);
    const m = guessColumnMapping(headers);
    expect(m.name).toBe("Customer Name");
    expect(m.email).toBe("E-Mail");
    expect(m.billing_city).toBe("Stadt");
    expect(IMPORT_FIELDS.filter((f) => m[f] !== "")).toEqual(["name", "email", "billing_city"]);
  });

  it("compares trimmed, lower-cased headers exactly and takes the first match in file order", () => {
    const m = guessColumnMapping(["  CLIENT ", "Full Name", "Zip Code", "Postcode", "Currency Code", "País"]);
    expect(m.name).toBe("  CLIENT ");
    expect(m.billing_postal_code).toBe("Zip Code");
    expect(m.currency).toBe(""); // "currency code" is no synonym
    expect(m.billing_country).toBe("País");
  });

  it("gives no synonym to two fields", () => {
    const seen = new Map<string, string>();
    for (const field of IMPORT_FIELDS) {
      for (const s of importHeaderSynonyms[field]) {
        expect(seen.get(s), s).toBeUndefined();
        seen.set(s, field);
      }
    }
  });
});

describe("reading the CSV text", () => {
  it.each([
    ["comma", "name,email\nA,a@x.io\n"],
    ["semicolon", "name;email\nA;a@x.io\n"],
    ["tab", "name\temail\nA\ta@x.io\n"],
    ["pipe", "name|email\nA|a@x.io\n"],
    ["record separator", "name\u001eemail\nA\u001ea@x.io\n"],
    ["unit separator", "name\u001femail\nA\u001fa@x.io\n"],
  ])("detects the %s delimiter", (_label, text) => {
    expect(parseCsvText(text)).toEqual({ headers: ["name", "email"], rows: [{ name: "A", email: "a@x.io" }] });
  });

  it("reads quotes, CR line ends, blank lines, repeated headers and ragged lines", () => {
    const text = 'Name;Note;Note;Name\r\n"Smith; Jane";"said ""hi""";x;y\r\n\r\n;;;\r\n  ; ; ;\r\nOnly\r\nA;b;c;d;extra\r\n';
    const { headers, rows } = parseCsvText(text);
    expect(headers).toEqual(["Name", "Note", "Note_1", "Name_1"]);
    expect(rows).toEqual([
      { Name: "Smith; Jane", Note: 'said "hi"', Note_1: "x", Name_1: "y" },
      { Name: "Only", Note: undefined, Note_1: undefined, Name_1: undefined },
      { Name: "A", Note: "b", Note_1: "c", Name_1: "d" },
    ]);
  });

  it("keeps every value as text", () => {
    const { rows } = parseCsvText("name,phone,zip\nA,0049 221,01234\n");
    expect(rows[0]).toEqual({ name: "A", phone: "0049 221", zip: "01234" });
  });

  it("names the file after its last slash or backslash", () => {
    expect(fileNameOf("/home/ana/Kunden.csv")).toBe("Kunden.csv");
    expect(fileNameOf("C:\\Users\\ana\\export.txt")).toBe("export.txt");
    expect(fileNameOf("plain.csv")).toBe("plain.csv");
  });
});

describe("building the rows sent", () => {
  it("sends mapped fields trimmed, an empty mapped cell as empty text, and nothing for unmapped fields", () => {
    const rows = buildImportRows([{ N: "  Anna  ", M: undefined, P: "x" }], mapping({ name: "N", email: "M" }), REF);
    expect(rows).toEqual([{ name: "Anna", email: "" }]);
  });

  it("names a row after its company when the name is empty", () => {
    const m = mapping({ name: "Name", company: "Company" });
    const rows = buildImportRows(
      [
        { Name: "", Company: "Acme Ltd" },
        { Name: "Bo", Company: "Other" },
        { Name: " ", Company: "" },
      ],
      m,
      REF,
    );
    expect(rows.map((r) => r.name)).toEqual(["Acme Ltd", "Bo", ""]);
    expect(buildImportRows([{ Company: "Solo" }], mapping({ company: "Company" }), REF)).toEqual([
      { company: "Solo", name: "Solo" },
    ]);
  });

  it.each([
    ["eur", "EUR"],
    ["euro", "EUR"],
    [" gbp ", "GBP"],
    ["xyz", undefined],
    ["", ""],
  ])("sends the currency cell %j as %j", (cell, want) => {
    const [row] = buildImportRows([{ n: "A", c: cell }], mapping({ name: "n", currency: "c" }), REF);
    expect(row.currency).toBe(want);
    expect("currency" in row).toBe(want !== undefined);
  });

  it.each([
    ["germany", "DE"],
    ["de", "DE"],
    [" Spain ", "ES"],
    ["UNITED KINGDOM", "GB"],
    ["Atlantis", "Atlantis"],
    ["", ""],
  ])("sends the country cell %j as %j", (cell, want) => {
    const [row] = buildImportRows([{ n: "A", k: cell }], mapping({ name: "n", billing_country: "k" }), REF);
    expect(row.billing_country).toBe(want);
  });

  it("turns a whole file into rows in file order", () => {
    const text = "\uFEFFKunde;E-Mail;Land;Währung\r\nMüller GmbH;info@mueller.de;germany;eur\r\nÉcole Vert;;France;\r\n";
    const parsed = parseCsvText(text.replace(/^\uFEFF/, ""));
    const rows = buildImportRows(parsed.rows, guessColumnMapping(parsed.headers), REF);
    expect(rows).toEqual([
      { name: "Müller GmbH", email: "info@mueller.de", billing_country: "DE", currency: "EUR" },
      { name: "École Vert", email: "", billing_country: "France", currency: "" },
    ]);
  });
});

describe("the preview summary", () => {
  it("counts each status in the order it first occurs", () => {
    const p = (status: string): ImportPreviewRow => ({ row: 0, status, message: null, existing_id: null });
    expect(previewSummary([p("duplicate"), p("new"), p("new"), p("invalid"), p("duplicate")])).toEqual([
      { status: "duplicate", count: 2 },
      { status: "new", count: 2 },
      { status: "invalid", count: 1 },
    ]);
    expect(previewSummary([])).toEqual([]);
  });
});

describe("recurring frequency labels", () => {
  beforeEach(() => changeLanguage("en"));

  it.each([
    ["quarterly", 3, "Every 3 × quarterly"],
    ["quarterly", 1, "Quarterly"],
    ["monthly", 2, "Every 2 × monthly"],
    ["weekly", 0, "Weekly"],
    ["yearly", null, "Yearly"],
    ["fortnightly", 1, "fortnightly"],
    ["fortnightly", 2, "Every 2 × fortnightly"],
  ])("%s every %s reads %j", (f, n, want) => {
    expect(frequencyLabel(translate, f, n)).toBe(want);
  });

  it("follows the interface language", async () => {
    await changeLanguage("de");
    expect(frequencyLabel(translate, "quarterly", 3)).toBe("Alle 3 × vierteljährlich");
    expect(frequencyLabel(translate, "monthly", 1)).toBe("Monatlich");
    await changeLanguage("fr");
    expect(frequencyLabel(translate, "quarterly", 3)).toBe("Tous les 3 × trimestrielle");
  });
});
