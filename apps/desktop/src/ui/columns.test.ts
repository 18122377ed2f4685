import { afterEach, describe, expect, it, vi } from "vitest";
import { mockTextPen } from "../test/textPen";
import { type ColumnNeed, fitColumn, fitListColumns, LOOK, NAME_LEAST, nameColumn } from "./columns";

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

describe("the tables' column rule", () => {
  afterEach(() => vi.restoreAllMocks());

  // Widths as measured in German in the walk's data. Each column of a width is whole (`whole`);
  // a number or a method may be cut down to its least; a name shares the rest, at least 100 px.
  const invoices = (number: number): ColumnNeed[] => [
    { whole: number, least: 100 },
    { least: 100 },
    { whole: 100, optional: true },
    { whole: 100 },
    { whole: 129 },
    { whole: 129 },
    { whole: 119 },
  ];
  const payments = (number: number): ColumnNeed[] => [{ whole: 100 }, { least: 100 }, { whole: number, least: 100 }, { whole: 129, least: 100 }, { least: 100 }, { whole: 78 }];
  const customerDocuments = (amount: number): ColumnNeed[] => [{ whole: 118, least: 100 }, { whole: 100, optional: true }, { whole: amount }, { whole: amount }, { whole: 119 }];
  const customerPayments = (number: number): ColumnNeed[] => [{ whole: 100 }, { whole: number, least: 100 }, {}, { whole: 74 }];
  // The box a list page gives its table at each window width (the sidebar, the page's padding and
  // the card's border off), and the customer's documents card, two thirds beside the details from
  // the large breakpoint on.
  const LIST = { 980: 690, 1024: 734, 1100: 810, 1200: 910, 1280: 990 } as const;
  const CARD = { 980: 690, 1024: 483, 1100: 534, 1200: 601, 1280: 654 } as const;
  // The usual values and the long ones: a number of 39 letters, seven-digit sums.
  const NUMBER = 118;
  const PAYMENT_NUMBER = 106;
  const LONG_NUMBER = 312;
  const SUM = 90;
  const LONG_SUM = 129;
  const _ = undefined;
  const off = null;

  it.each([
    ["invoices", invoices(NUMBER), 980, LIST[980], true, [106, _, off, 88, 117, 117, 107]],
    ["invoices", invoices(NUMBER), 1024, LIST[1024], true, [106, _, 88, 88, 117, 117, 107]],
    ["invoices", invoices(NUMBER), 1100, LIST[1100], false, [118, _, 100, 100, 129, 129, 119]],
    ["invoices", invoices(NUMBER), 1200, LIST[1200], false, [118, _, 100, 100, 129, 129, 119]],
    ["invoices", invoices(NUMBER), 1280, LIST[1280], false, [118, _, 100, 100, 129, 129, 119]],
    // The issue date goes before the long number is cut; the number gives up what is missing.
    ["invoices, a long number", invoices(LONG_NUMBER), 980, LIST[980], true, [161, _, off, 88, 117, 117, 107]],
    ["invoices, a long number", invoices(LONG_NUMBER), 1024, LIST[1024], true, [205, _, off, 88, 117, 117, 107]],
    ["invoices, a long number", invoices(LONG_NUMBER), 1100, LIST[1100], true, [281, _, off, 88, 117, 117, 107]],
    ["invoices, a long number", invoices(LONG_NUMBER), 1200, LIST[1200], true, [300, _, off, 88, 117, 117, 107]],
    ["invoices, a long number", invoices(LONG_NUMBER), 1280, LIST[1280], false, [312, _, 100, 100, 129, 129, 119]],
    ["payments", payments(PAYMENT_NUMBER), 980, LIST[980], false, [100, _, 106, 129, _, 78]],
    ["payments", payments(PAYMENT_NUMBER), 1280, LIST[1280], false, [100, _, 106, 129, _, 78]],
    // The number is cut before the method, which keeps its whole name.
    ["payments, a long number", payments(LONG_NUMBER), 980, LIST[980], true, [88, _, 219, 117, _, 66]],
    ["payments, a long number", payments(LONG_NUMBER), 1024, LIST[1024], true, [88, _, 263, 117, _, 66]],
    ["payments, a long number", payments(LONG_NUMBER), 1100, LIST[1100], true, [88, _, 300, 117, _, 66]],
    ["payments, a long number", payments(LONG_NUMBER), 1200, LIST[1200], false, [100, _, 312, 129, _, 78]],
    ["payments, a long number", payments(LONG_NUMBER), 1280, LIST[1280], false, [100, _, 312, 129, _, 78]],
    ["a customer's documents", customerDocuments(SUM), 980, CARD[980], false, [118, 100, 90, 90, 119]],
    ["a customer's documents", customerDocuments(SUM), 1024, CARD[1024], true, [106, 88, 78, 78, 107]],
    ["a customer's documents", customerDocuments(SUM), 1100, CARD[1100], false, [118, 100, 90, 90, 119]],
    // Beside the details, seven-digit sums leave no room for the date; the number stays whole.
    ["a customer's documents, seven-digit sums", customerDocuments(LONG_SUM), 980, CARD[980], false, [118, 100, 129, 129, 119]],
    ["a customer's documents, seven-digit sums", customerDocuments(LONG_SUM), 1024, CARD[1024], true, [106, off, 117, 117, 107]],
    ["a customer's documents, seven-digit sums", customerDocuments(LONG_SUM), 1100, CARD[1100], true, [106, off, 117, 117, 107]],
    ["a customer's documents, seven-digit sums", customerDocuments(LONG_SUM), 1200, CARD[1200], false, [118, 100, 129, 129, 119]],
    ["a customer's documents, seven-digit sums", customerDocuments(LONG_SUM), 1280, CARD[1280], false, [118, 100, 129, 129, 119]],
    ["a customer's payments", customerPayments(PAYMENT_NUMBER), 1024, CARD[1024], false, [100, 106, _, 74]],
    ["a customer's payments, a long number", customerPayments(LONG_NUMBER), 980, CARD[980], false, [100, 312, _, 74]],
    ["a customer's payments, a long number", customerPayments(LONG_NUMBER), 1024, CARD[1024], true, [88, 233, _, 62]],
    ["a customer's payments, a long number", customerPayments(LONG_NUMBER), 1100, CARD[1100], true, [88, 284, _, 62]],
    ["a customer's payments, a long number", customerPayments(LONG_NUMBER), 1200, CARD[1200], false, [100, 312, _, 74]],
  ] as const)("%s in a window %i px wide", (_name, needs, _window, box, compact, widths) => {
    const fit = fitListColumns(needs, box);
    expect(fit).toEqual({ widths, compact, fits: true });
    // What the names share is at least their least, and nothing is wider than the box.
    const set = fit.widths.reduce<number>((sum, w) => sum + (w ?? 0), 0);
    const names = fit.widths.filter((w) => w === undefined).length;
    expect(box - set).toBeGreaterThanOrEqual(names * NAME_LEAST);
  });

  it("draws every column whole before its box is laid out", () => {
    expect(fitListColumns(invoices(LONG_NUMBER), null)).toEqual({ widths: [312, _, 100, 100, 129, 129, 119], compact: false, fits: true });
  });

  it("never cuts a column below its least, and says so where the box is too narrow even then", () => {
    expect(fitListColumns(invoices(LONG_NUMBER), 500)).toEqual({ widths: [100, 100, off, 88, 117, 117, 107], compact: true, fits: false });
  });

  it("gives a column of names whose least is more than an even share of the rest its least", () => {
    // The table shares the rest evenly: 125 px each would leave "Correo electrónico" (150) short.
    expect(fitListColumns([{ least: 100 }, { least: 150 }, { whole: 200 }], 450).widths).toEqual([_, 150, 200]);
    expect(fitListColumns([{ least: 100 }, { least: 150 }, { whole: 200 }], 600).widths).toEqual([_, _, 200]);
  });

  it("draws a column that may be cut at its least where its values are narrower", () => {
    // A phone column with no number in it: its header alone is 85 px.
    expect(fitListColumns([{ least: 100 }, { whole: 85, least: 100 }, { whole: 90 }], 600).widths).toEqual([_, 100, 90]);
    expect(fitListColumns([{ least: 100 }, { whole: 85, least: 100 }, { whole: 90 }], 280)).toEqual({ widths: [_, 100, 78], compact: true, fits: true });
  });

  it("gives a column of names the width of a header wider than a name's least", () => {
    measuringPen();
    // 22 letters in capitals of 6.55 px, and the cell's padding.
    expect(nameColumn("Número de contribuinte")).toBe(Math.ceil(22 * 6.55) + 25);
    expect(nameColumn("Kunde")).toBe(NAME_LEAST);
  });
});
