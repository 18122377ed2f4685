import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  addDaysText,
  amountTextProblem,
  amountTextToMinor,
  decimalMark,
  localDecimalText,
  currencyExponent,
  dateSamples,
  MAX_COUNT,
  MAX_DAYS,
  formatDisplayDate,
  formatDeduction,
  formatMoney,
  formatPlainNumber,
  formatTimestamp,
  minorToDecimalText,
  monthBounds,
  normalizeAmountText,
  setCurrencyExponents,
  setFormatLocale,
  toCsv,
  wholeNumberRefused,
  widestAmounts,
  yearBounds,
} from "./format";

// Tests that format in another locale leave the default behind for the next, in any order.
afterEach(() => setFormatLocale("en-US"));

describe("before the reference data has loaded", () => {
  it("gives every currency two decimals", async () => {
    // A fresh copy of the module: the table that other tests load stays for the file.
    vi.resetModules();
    const fresh = await import("./format");
    expect(fresh.currencyExponent("JPY")).toBe(2);
    expect(fresh.currencyExponent(undefined)).toBe(2);
    expect(fresh.minorToDecimalText(1500, "JPY")).toBe("15.00");
  });
});

describe("with the currency table", () => {
  beforeAll(() =>
    setCurrencyExponents([
      { code: "EUR", exponent: 2 },
      { code: "JPY", exponent: 0 },
      { code: "KWD", exponent: 3 },
      { code: "USD", exponent: 2 },
    ]),
  );

  it("looks exponents up by upper-cased code, 2 for unknown codes", () => {
    expect(currencyExponent("jpy")).toBe(0);
    expect(currencyExponent("KWD")).toBe(3);
    expect(currencyExponent("ABC")).toBe(2);
  });

  it.each([
    [123450, "EUR", "1234.50"],
    [-300, "EUR", "-3.00"],
    [1500, "JPY", "1500"],
    [-5, "EUR", "-0.05"],
    [7, "KWD", "0.007"],
    [0, "USD", "0.00"],
    [9007199254740991, "EUR", "90071992547409.91"],
  ])("minorToDecimalText(%s, %s) is %s", (minor, code, want) => {
    expect(minorToDecimalText(minor, code)).toBe(want);
  });

  it.each([
    [" 1 234,50 ", "1234.50"],
    ["-12.5", "-12.5"],
    [".5", "0.5"],
    ["abc", ""],
    ["", ""],
    [null, ""],
    ["1.2.3,4", "123.4"],
    ["'1'000.00", "1000.00"],
    ["1.234,56", "1234.56"],
    ["1,234.56", "1234.56"],
    ["1,234", "1234"],
    ["12,345", "12345"],
    ["1,5", "1.5"],
    ["0,500", "0.500"],
    ["1234,567", "1234.567"],
    ["1,23,456", "123456"],
    ["1.234.567", "1234567"],
    ["1.234", "1.234"],
    ["1\u00a0234\u202f5,00", "12345.00"],
    [".", ""],
    ["-€ 7", "-7"],
    // Only a leading minus counts.
    ["€ -7", "7"],
  ])("normalizeAmountText(%j) is %j", (text, want) => {
    expect(normalizeAmountText(text)).toBe(want);
  });

  it.each([
    ["10,5", "EUR", 1050],
    ["", "EUR", 0],
    ["abc", "EUR", 0],
    ["1.005", "EUR", 101],
    ["-1.005", "EUR", -100],
    ["-1.006", "EUR", -101],
    ["0.29", "EUR", 29],
    ["1 500", "JPY", 1500],
    ["2.5", "JPY", 3],
    ["-2.5", "JPY", -2],
    ["1.2345", "KWD", 1235],
    ["-0.004", "EUR", 0],
  ])("amountTextToMinor(%j, %s) is %s", (text, code, want) => {
    expect(amountTextToMinor(text, code)).toBe(want);
  });

  describe("in the business's locale", () => {
    afterEach(() => setFormatLocale("en-US"));

    // locale, typed, currency (none: a quantity or a percentage), the number read, the minor units
    // or the refusal.
    it.each([
      ["fr-FR", "1,859", "EUR", "1.859", 186],
      ["fr-FR", "1,500", null, "1.500", 2],
      ["fr-FR", "1 234,56", "EUR", "1234.56", 123456],
      ["fr-FR", "1\u202f234,5", "EUR", "1234.5", 123450],
      ["fr-FR", "1.234,56", "EUR", "1234.56", 123456],
      ["fr-FR", "-1,5", "EUR", "-1.5", -150],
      ["fr-FR", "1,23,456", "EUR", "123456", 12345600],
      ["fr-FR", "1,5", "JPY", "1.5", 2],
      ["de-DE", "1,859", "EUR", "1.859", 186],
      ["fr-FR", "90071992547409,91", "EUR", "90071992547409.91", 9007199254740991],
      ["en-US", "1,859", "EUR", "1859", 185900],
      ["en-US", "1,500", null, "1500", 1500],
      ["en-US", "1,5", "EUR", "1.5", 150],
      ["en-US", "1.234", "EUR", "1.234", 123],
      ["en-US", "1,500", "JPY", "1500", 1500],
      ["en-US", "9007199254740991", "JPY", "9007199254740991", 9007199254740991],
      ["en-US", "'1'000.00", "EUR", "1000.00", 100000],
    ])("%s: %j in %s reads %j", (loc, typed, currency, norm, minor) => {
      setFormatLocale(loc);
      expect(normalizeAmountText(typed)).toBe(norm);
      expect(amountTextProblem(typed, currency)).toBeNull();
      expect(amountTextToMinor(typed, currency ?? "JPY")).toBe(minor);
    });

    it.each([
      ["fr-FR", "1e30", "EUR", "not_a_number"],
      ["en-US", "1e30", "EUR", "not_a_number"],
      ["fr-FR", "12 €", "EUR", "not_a_number"],
      ["en-US", "$5", "USD", "not_a_number"],
      ["en-US", "5-", "USD", "not_a_number"],
      ["en-US", "--5", "USD", "not_a_number"],
      ["en-US", ".", "USD", "not_a_number"],
      ["fr-FR", "deux", null, "not_a_number"],
      ["fr-FR", "1000000000000000000000000000000", "EUR", "too_large"],
      ["fr-FR", "92233720368547758", "EUR", "too_large"],
      ["fr-FR", "90071992547409,92", "EUR", "too_large"],
      ["en-US", "99999999999999999999", "JPY", "too_large"],
      ["en-US", "9007199254740992", "JPY", "too_large"],
      ["en-US", "-9007199254740992", "JPY", "too_large"],
      ["en-US", "1000000000000000000000", null, "too_large"],
    ])("%s: %j in %s is refused as %s, and reads as 0", (loc, typed, currency, problem) => {
      setFormatLocale(loc);
      expect(amountTextProblem(typed, currency)).toBe(problem);
      expect(amountTextToMinor(typed, currency ?? "JPY")).toBe(0);
    });

    it("shows canonical text with the locale's decimal mark", () => {
      setFormatLocale("fr-FR");
      expect(decimalMark()).toBe(",");
      expect(localDecimalText("1234.50")).toBe("1234,50");
      expect(normalizeAmountText(localDecimalText("1.859"))).toBe("1.859");
      setFormatLocale("en-US");
      expect(localDecimalText("1234.50")).toBe("1234.50");
      expect(normalizeAmountText("1,859", { decimalComma: true })).toBe("1.859");
    });
  });

  it("formats money with the locale's signs and the currency's decimals", () => {
    setFormatLocale("en-US");
    expect(formatMoney(123450, "EUR")).toBe("€1,234.50");
    expect(formatMoney(-300, "USD")).toBe("-$3.00");
    expect(formatMoney(1500, "JPY")).toBe("¥1,500");
    expect(formatMoney(undefined)).toBe("$0.00");
    setFormatLocale("de-DE");
    expect(formatMoney(123450, "EUR")).toBe("1.234,50\u00a0€");
    // A code the platform refuses is shown without a sign.
    expect(formatMoney(123450, "")).toBe("1.234,50");
    setFormatLocale("");
    expect(formatMoney(100, "USD")).toBe("$1.00");
  });

  it.each([
    ["en-US", 1250, "EUR", "\u2212€12.50"],
    ["de-DE", 1250, "EUR", "\u221212,50\u00a0€"],
    // Nothing taken off carries no sign: "−0,00 €" would read as something owed.
    ["en-US", 0, "EUR", "€0.00"],
    ["pt-PT", 0, "EUR", "0,00\u00a0€"],
    ["en-US", 0, "JPY", "¥0"],
  ])("in %s writes a deduction of %d %s as %j", (locale, minor, code, want) => {
    setFormatLocale(locale);
    expect(formatDeduction(minor, code)).toBe(want);
  });

  it("picks, in each currency, the largest amount and the most negative as the widest to show", () => {
    setFormatLocale("en-US");
    const rows = [[5000, "USD"], [123456, "USD"], [-2000, "USD"], [900, "EUR"], undefined, [7, "JPY"]] as const;
    expect(widestAmounts(rows)).toEqual(["$1,234.56", "-$20.00", "€9.00", "€0.00", "¥7", "¥0"]);
    expect(widestAmounts([])).toEqual([]);
  });

  it("formats plain numbers with at most four decimals and passes other text through", () => {
    setFormatLocale("en-US");
    expect(formatPlainNumber("1234.56789")).toBe("1,234.5679");
    expect(formatPlainNumber(2)).toBe("2");
    expect(formatPlainNumber("n/a")).toBe("n/a");
  });
});

describe("whole numbers typed for days and counts", () => {
  // typed, min, max, refused? (empty means "none" and is left to the caller)
  it.each([
    ["30", 0, MAX_DAYS, false],
    ["0", 0, MAX_DAYS, false],
    ["3650", 0, MAX_DAYS, false],
    [" 14 ", 0, MAX_DAYS, false],
    ["", 0, MAX_DAYS, false],
    ["3651", 0, MAX_DAYS, true],
    ["-5", 0, MAX_DAYS, true],
    ["99999999999", 0, MAX_DAYS, true],
    ["99,999,999,999", 0, MAX_DAYS, true],
    ["1,5", 0, MAX_DAYS, true],
    ["1e3", 0, MAX_DAYS, true],
    ["trente", 0, MAX_DAYS, true],
    ["0", 1, MAX_COUNT, true],
    ["1", 1, MAX_COUNT, false],
    [String(MAX_COUNT), 1, MAX_COUNT, false],
    [String(MAX_COUNT + 1), 1, MAX_COUNT, true],
  ] as const)("%j in %i..%i refused: %s", (typed, min, max, refused) => {
    expect(wholeNumberRefused(typed, min, max)).toBe(refused);
  });
});

describe("dates", () => {
  it.each([
    ["2025-01-31", 30, "2025-03-02"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2024-12-31", 1, "2025-01-01"],
    ["2025-03-01", -1, "2025-02-28"],
    ["2025-03-01", 99999999999, "2025-03-01"],
  ])("addDaysText(%s, %s) is %s", (text, days, want) => {
    expect(addDaysText(text, days)).toBe(want);
  });

  it("bounds months and years from the current local date", () => {
    const jan = new Date(2025, 0, 15);
    expect(monthBounds(-1, jan)).toEqual({ from: "2024-12-01", to: "2024-12-31" });
    expect(monthBounds(0, new Date(2024, 1, 10))).toEqual({ from: "2024-02-01", to: "2024-02-29" });
    expect(yearBounds(-1, jan)).toEqual({ from: "2024-01-01", to: "2024-12-31" });
  });

  it("builds one date formatter per locale and style, however many dates a list shows", () => {
    const Original = Intl.DateTimeFormat;
    let made = 0;
    Intl.DateTimeFormat = class extends Original {
      constructor(...args: ConstructorParameters<typeof Original>) {
        super(...args);
        made++;
      }
    } as typeof Intl.DateTimeFormat;
    try {
      setFormatLocale("fr-FR");
      const days = Array.from({ length: 500 }, (_, i) => formatDisplayDate(addDaysText("2025-01-01", i)));
      expect(days[0]).toBe("1 janv. 2025");
      expect(formatDisplayDate("2025-03-02", "short")).toBe("02/03/2025");
      setFormatLocale("de-DE");
      expect(formatDisplayDate("2025-03-02")).toBe("02.03.2025");
      setFormatLocale("fr-FR");
      expect(formatDisplayDate("2025-03-02")).toBe("2 mars 2025");
      expect(made).toBeLessThanOrEqual(3);
    } finally {
      Intl.DateTimeFormat = Original;
      setFormatLocale("en-US");
    }
  });

  it("gives a date of every month of this year, in the locale's medium style, to measure a column by", () => {
    const year = new Date().getFullYear();
    setFormatLocale("en-US");
    expect(dateSamples()).toHaveLength(12);
    expect(dateSamples()).toContain(`Sep 28, ${year}`);
    setFormatLocale("pt-BR");
    expect(dateSamples()[8]).toBe(`28 de set. de ${year}`);
    setFormatLocale("en-US");
  });

  it("shows dates in the locale's medium style and unreadable ones as received", () => {
    setFormatLocale("en-US");
    expect(formatDisplayDate("2025-03-02")).toBe("Mar 2, 2025");
    expect(formatDisplayDate("")).toBe("");
    expect(formatDisplayDate("0000-01-01")).toBe("0000-01-01");
    expect(formatDisplayDate("2025-xx-01")).toBe("2025-xx-01");
    expect(formatTimestamp("garbage")).toBe("garbage");
    expect(formatTimestamp("")).toBe("");
    // Database time stamps are UTC.
    const shown = formatTimestamp("2025-03-02 12:00:00");
    expect(shown).toBe(formatTimestamp("2025-03-02T12:00:00Z"));
    expect(shown).toContain("2025");
  });
});

describe("toCsv", () => {
  const columns = [
    { label: "Number", key: "number" },
    { label: "Customer", key: "customer" },
    { label: "Total", key: "total" },
  ];

  it("quotes cells with quotes, commas or line breaks and ends every line with CRLF", () => {
    const csv = toCsv(
      [
        { number: "INV-0001", customer: 'Acme "Best", Ltd', total: "10.00" },
        { number: "INV-0002", customer: "Line\nbreak", total: null },
        { number: 3, customer: "Plain" },
      ],
      columns,
    );
    expect(csv).toBe(
      'Number,Customer,Total\r\nINV-0001,"Acme ""Best"", Ltd",10.00\r\nINV-0002,"Line\nbreak",\r\n3,Plain,\r\n',
    );
  });

  it("writes only the header line for no rows", () => {
    expect(toCsv([], columns)).toBe("Number,Customer,Total\r\n");
  });
});
