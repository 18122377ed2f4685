import { afterEach, describe, expect, it, vi } from "vitest";
import { mockTextPen } from "../test/textPen";
import { fitColumn, LOOK } from "./columns";

// A pen whose letters are 7 px wide at 13 px and 6 px at 11 px, whatever the weight.
const measuringPen = () => mockTextPen((font) => (font.includes(" 11px ") ? 6 : 7));

describe("a fixed table's column", () => {
  afterEach(() => vi.restoreAllMocks());

  it("keeps its set width where the page cannot measure text", async () => {
    // A fresh copy of the module: the pen a test before stood in is kept once it has been found.
    vi.resetModules();
    const fresh = await import("./columns");
    expect(fresh.fitColumn("Number", ["RE-2026-0002"], fresh.LOOK.medium, 100)).toBe(100);
    expect(fresh.fitColumn("Method", ["Bank transfer"], fresh.LOOK.text, undefined)).toBeUndefined();
  });

  it.each([
    // 12 letters of 7 px, and the cell's 24 px of padding and one to round.
    ["a number wider than its header", "Number", ["INV-1", "RE-2026-0002"], LOOK.medium, 0, 12 * 7 + 25],
    // The header in capitals, 11 px letters and 0.55 px of spacing after each: 16 × 6.55.
    ["a date under a wider header", "Valable jusqu'au", ["18.12.2026"], LOOK.text, 0, Math.ceil(16 * 6.55) + 25],
    // A badge's 16 px of padding around its 11 px letters.
    ["a status badge", "Status", ["Paga parcialmente"], LOOK.badge, 0, 17 * 6 + 16 + 25],
    // An amount may take 6 px of the padding on its left.
    ["an amount", "Total", ["1.469.135,79 €"], LOOK.amount, 0, 14 * 7 - 6 + 25],
    ["a column kept at least as wide as set", "Total", ["1,00 €"], LOOK.amount, 116, 116],
  ])("%s is as wide as its widest text and the cell's padding", (_name, header, values, look, least, want) => {
    measuringPen();
    expect(fitColumn(header, values, look, 100, least)).toBe(want);
  });
});
