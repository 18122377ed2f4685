import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { LANGUAGES, changeLanguage, currentLanguage, startLanguage, translate, type Table } from "./index";
import { resourceTables } from "./resources";

function flatten(table: Table, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(table)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else for (const [kk, vv] of flatten(v, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
const tables = resourceTables();
const english = flatten(tables.en);

describe("the five tables", () => {
  it("exist for every interface language", () => {
    expect(Object.keys(tables).sort()).toEqual(LANGUAGES.map((l) => l.code).sort());
  });

  it.each(LANGUAGES.filter((l) => l.code !== "en").map((l) => l.code))(
    "%s has exactly the English keys, each with the same placeholders and a text of its own",
    (code) => {
      const table = flatten(tables[code]);
      expect([...table.keys()].sort()).toEqual([...english.keys()].sort());
      let ownTexts = 0;
      for (const [key, text] of table) {
        expect(text, key).not.toBe("");
        expect(placeholders(text), key).toEqual(placeholders(english.get(key)!));
        if (text !== english.get(key)) ownTexts++;
      }
      // Words such as "Total" or "Status" may coincide; a copied table would not.
      expect(ownTexts / table.size).toBeGreaterThan(0.8);
    },
  );
});

describe("call sites", () => {
  // Every literal key in the page's sources must pass its English text as the default,
  // and that text must be the English table's.
  function sources(dir: string): string[] {
    return readdirSync(dir).flatMap((name) => {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) return sources(p);
      return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [p] : [];
    });
  }
  const call = /\bt\(\s*"([a-z_]+(?:\.[a-z_0-9]+)+)"\s*,\s*"((?:[^"\\]|\\.)*)"/g;

  it("pass the English table's text as their default", () => {
    const root = join(__dirname, "..");
    let seen = 0;
    for (const file of sources(root)) {
      for (const m of readFileSync(file, "utf8").matchAll(call)) {
        const [, key, def] = m;
        const ns = key.split(".")[0];
        if (!(ns in tables.en)) continue; // a namespace that a later screen group brings
        seen++;
        expect(english.get(key), `${file}: ${key}`).toBe(JSON.parse(`"${def}"`));
      }
    }
    expect(seen).toBeGreaterThan(50);
  });
});

describe("lookup", () => {
  it("falls back to English, then to the caller's default, and interpolates", async () => {
    await changeLanguage("de");
    expect(translate("common.save", "Save")).toBe("Speichern");
    expect(translate("updates.available", "Tallyvane {{v}} is available", { v: "1.0.2" })).toBe(
      "Tallyvane 1.0.2 ist verfügbar",
    );
    expect(translate("status.someday", "someday")).toBe("someday");
    await changeLanguage("en");
    expect(translate("updates.available", "Tallyvane {{v}} is available", { v: "1.0.2" })).toBe(
      "Tallyvane 1.0.2 is available",
    );
    // Values go in as they are: the page's rendering escapes them.
    expect(translate("prefs.version", "Version {{v}}", { v: "<b>1</b>" })).toBe("Version <b>1</b>");
  });

  it.each([
    ["pt-BR", "pt"],
    ["EN-GB", "en"],
    ["zh-CN", "en"],
    ["", "en"],
    ["de", "de"],
  ])("starts with %j as %s", (tag, want) => {
    expect(startLanguage(tag)).toBe(want);
  });
});

describe("languages loaded apart", () => {
  it("applies the later of two choices when the earlier one's texts arrive last", async () => {
    // Portuguese must be fetched; English is there at once and is chosen while Portuguese loads.
    const first = changeLanguage("pt");
    const second = changeLanguage("en");
    await Promise.all([first, second]);
    expect(currentLanguage()).toBe("en");
    expect(translate("common.save", "Save")).toBe("Save");
    await changeLanguage("pt");
    expect(translate("common.save", "Save")).toBe("Salvar");
    await changeLanguage("en");
  });
});
