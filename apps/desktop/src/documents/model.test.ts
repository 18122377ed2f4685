import { beforeAll, describe, expect, it } from "vitest";
import { setCurrencyExponents, setFormatLocale } from "../shell/format";
import { activityKey, headerActions, menuActions } from "./actions";
import {
  blankLine,
  calcInput,
  daysBetween,
  editorLines,
  filledLines,
  formFromDefaults,
  hasAmountProblem,
  lineHasContent,
  plainRate,
  sentNumber,
  taxLabel,
  toDocumentInput,
  type EditorForm,
  type EditorLine,
} from "./editorModel";
import { documentsCsv, statusColour } from "./listModel";
import { customerMatches } from "./CustomerPicker";
import { itemSuggestions, type Item } from "./LineItemsEditor";
import type { DocumentRow } from "./types";
import { blurMoneyText } from "../ui/moneyText";

beforeAll(() =>
  setCurrencyExponents([
    { code: "USD", exponent: 2 },
    { code: "EUR", exponent: 2 },
    { code: "JPY", exponent: 0 },
    { code: "BHD", exponent: 3 },
  ]),
);

const form = (extra: Partial<EditorForm> = {}): EditorForm => ({
  kind: "invoice",
  customer_id: 7,
  number: "INV-0001",
  issue_date: "2025-03-01",
  due_date: "2025-03-31",
  valid_until: "2025-04-01",
  reference: "",
  currency: "EUR",
  language: "en",
  price_mode: "exclusive",
  tax_exempt: false,
  reverse_charge: false,
  discount: null,
  notes: "",
  terms: "",
  footer: "",
  theme: "",
  credit_for_id: null,
  ...extra,
});

const line = (extra: Partial<EditorLine>): EditorLine => ({ ...blankLine(), ...extra });

describe("the line-content rule", () => {
  it.each([
    [{ name: "Design", unit_price: "" }, true],
    [{ name: "  ", unit_price: "" }, false],
    [{ name: "", unit_price: "0" }, false],
    [{ name: "", unit_price: "0.00" }, false],
    [{ name: "", unit_price: "12.5" }, true],
    [{ name: "", unit_price: "abc" }, true],
  ])("%j has content: %s", (l, want) => {
    expect(lineHasContent(l)).toBe(want);
  });

  it("a line with only a description is neither sent nor counted", () => {
    const lines = [line({ description: "only words" }), line({ name: "Hours", unit_price: "" }), line({ unit_price: "9" })];
    const sent = filledLines(lines);
    expect(sent).toHaveLength(2);
    expect(sent[0]).toMatchObject({ name: "Hours", unit_price: "0", quantity: "1" });
    expect(sent[1]).toMatchObject({ name: "", unit_price: "9" });
    expect(sent[0]).not.toHaveProperty("key");
  });

  it("empty quantities are sent as 0 and zero discounts as none", () => {
    const [a, b] = filledLines([
      line({ name: "A", quantity: " ", discount: { kind: "percent", value: "0.00" } }),
      line({ name: "B", discount: { kind: "amount", value: "2.5" } }),
    ]);
    expect(a.quantity).toBe("0");
    expect(a.discount).toBeNull();
    expect(b.discount).toEqual({ kind: "amount", value: "2.5" });
  });
});

describe("toDocumentInput", () => {
  it("maps the form's empty values to what the back end expects", () => {
    const input = toDocumentInput(
      form({ customer_id: null, number: "", theme: "", discount: { kind: "percent", value: "0" }, reference: "" }),
      [line({ name: "Work", unit_price: "10", tax_ids: ["3"] })],
    );
    expect(input.customer_id).toBe(0);
    expect(input.number).toBeNull();
    expect(input.theme).toBeNull();
    expect(input.discount).toBeNull();
    expect(input.reference).toBe("");
    expect(input.lines).toEqual([
      { item_id: null, name: "Work", description: "", quantity: "1", unit: "", unit_price: "10", discount: null, tax_ids: ["3"] },
    ]);
    expect(input).not.toHaveProperty("tax_rounding");
    expect(input).not.toHaveProperty("status");
  });

  it.each([
    ["invoice", "2025-03-31", null],
    ["quote", null, "2025-04-01"],
    ["credit_note", null, null],
  ])("a %s keeps only its own date", (kind, due, valid) => {
    const input = toDocumentInput(form({ kind }), []);
    expect(input.due_date).toBe(due);
    expect(input.valid_until).toBe(valid);
  });

  it("an empty due date is sent as none; a credit note keeps its invoice link", () => {
    expect(toDocumentInput(form({ due_date: "" }), []).due_date).toBeNull();
    expect(toDocumentInput(form({ kind: "credit_note", credit_for_id: 12 }), []).credit_for_id).toBe(12);
  });

  it("a live calculation of an unfinished form still has a kind and a date", () => {
    expect(calcInput(form({ kind: "", issue_date: "" }), [])).toMatchObject({ kind: "invoice", issue_date: "2000-01-01" });
    expect(calcInput(null, [])).toEqual({ kind: "invoice", currency: "USD", issue_date: "2000-01-01", lines: [] });
    expect(calcInput(form({ issue_date: "12026-12-17", due_date: "0999-01-01" }), [])).toMatchObject({ issue_date: "2000-01-01", due_date: null });
  });
});

describe("editor lines from stored lines", () => {
  it("fills missing values and reads the discount columns", () => {
    const [a, b] = editorLines([
      { id: 4, name: "Site", quantity: "2", unit_price: "50", discount_kind: "percent", discount_value: "10", tax_ids: ["1", "2"] },
      { id: 5, item_id: null, name: null, quantity: null, unit_price: null, tax_ids: null },
    ]);
    expect(a).toMatchObject({ name: "Site", quantity: "2", discount: { kind: "percent", value: "10" }, tax_ids: ["1", "2"] });
    expect(b).toMatchObject({ item_id: null, name: "", description: "", quantity: "1", unit: "", unit_price: "0", discount: null, tax_ids: [] });
    expect(a.key).not.toBe(b.key);
  });

  it("a new form from the defaults falls back to the business and to plain values", () => {
    const f = formFromDefaults({ number: "INV-0007", issue_date: "2025-01-10", tax_exempt: null }, "quote", 3, "EUR");
    expect(f).toMatchObject({ kind: "quote", customer_id: 3, number: "INV-0007", currency: "EUR", language: "en", price_mode: "exclusive", tax_exempt: false, due_date: "" });
    expect(daysBetween("2025-01-10", "2025-02-09")).toBe(30);
    expect(daysBetween("2025-03-30", "2025-03-31")).toBe(1);
    expect(daysBetween("", "2025-03-31")).toBeNull();
  });
});

describe("money field on blur", () => {
  it.each([
    ["12.5", "USD", "12.50"],
    ["007", "USD", "7.00"],
    ["12", "USD", "12.00"],
    ["12", "JPY", "12"],
    ["12.345", "USD", "12.345"],
    ["1.234,5", "USD", "1234.50"],
    ["-0.5", "EUR", "-0.50"],
    ["1,5", "BHD", "1.500"],
    ["abc", "USD", ""],
    ["12.5", undefined, "12.5"],
  ])("%j in %s shows %j", (typed, currency, want) => {
    expect(blurMoneyText(typed, currency)).toBe(want);
  });
});

describe("tax labels", () => {
  it.each([
    ["VAT", "20", "VAT (20%)"],
    ["GST", "7.50", "GST (7.5%)"],
    ["IVA 21%", "21", "IVA 21%"],
    ["QST", "9.975", "QST (9.975%)"],
  ])("%s at %s reads %s", (name, rate, want) => {
    expect(taxLabel(name, rate)).toBe(want);
  });
  it("keeps whole rates whole", () => expect(plainRate("20.00")).toBe("20"));
});

const row = (extra: Partial<DocumentRow>): DocumentRow =>
  ({
    id: 1,
    kind: "invoice",
    number: "INV-1",
    status: "sent",
    customer_id: 1,
    issue_date: "2025-02-01",
    due_date: null,
    valid_until: null,
    reference: null,
    currency: "USD",
    subtotal: 0,
    tax_total: 0,
    total: 0,
    paid_total: 0,
    credited_total: 0,
    converted_to_id: null,
    converted_from_id: null,
    customer_name: "Acme",
    customer_company: null,
    customer_email: null,
    display_status: "sent",
    balance: 0,
    overdue_days: 0,
    ...extra,
  }) as DocumentRow;

describe("documents CSV", () => {
  it("writes keys as headers, decimals of the row's currency and the display status", () => {
    const csv = documentsCsv([
      row({ number: "QUO-1", kind: "quote", currency: "JPY", total: 1200, tax_total: 100, display_status: "expired", customer_name: 'Smith, "Jr"' }),
      row({ total: 12345, paid_total: 2345, balance: 10000, due_date: "2025-03-03", tax_total: 5 }),
    ]);
    expect(csv).toBe(
      "number,issue_date,due_date,customer_name,reference,currency,tax,total,paid,balance,status\r\n" +
        'QUO-1,2025-02-01,,"Smith, ""Jr""",,JPY,100,1200,0,0,expired\r\n' +
        "INV-1,2025-02-01,2025-03-03,Acme,,USD,0.05,123.45,23.45,100.00,sent\r\n",
    );
  });
});

describe("status colours", () => {
  it("an unlisted status is gray", () => {
    expect(statusColour("overdue")).toBe("red");
    expect(statusColour("someday")).toBe("gray");
  });
});

type D = Parameters<typeof menuActions>[0];
const doc = (extra: Partial<D>): D => ({ kind: "invoice", display_status: "sent", balance: 0, paid_total: 0, converted_to_id: null, ...extra });

describe("the document page's actions", () => {
  it("a draft invoice with a balance", () => {
    const d = doc({ display_status: "draft", balance: 5000 });
    expect(headerActions(d)).toEqual(["edit", "pdf", "print", "email", "record_payment"]);
    expect(menuActions(d)).toEqual(["mark_sent", "duplicate", "delete"]);
  });

  it("a void document offers only what a void one can do", () => {
    expect(headerActions(doc({ display_status: "void", balance: 100 }))).toEqual(["pdf", "print"]);
    expect(menuActions(doc({ display_status: "void" }))).toEqual(["duplicate"]);
    expect(menuActions(doc({ kind: "quote", display_status: "void" }))).toEqual(["duplicate", "delete"]);
    expect(headerActions(doc({ kind: "credit_note", display_status: "void", balance: 100 }))).toEqual(["pdf", "print"]);
  });

  it("payments keep an invoice from going back to draft; credits alone do not", () => {
    expect(menuActions(doc({ display_status: "partial", paid_total: 100, balance: 50 }))).toEqual(["create_credit_note", "duplicate", "void"]);
    expect(menuActions(doc({ display_status: "partial", paid_total: 0, balance: 50 }))).toEqual([
      "create_credit_note",
      "to_draft",
      "duplicate",
      "void",
    ]);
  });

  it("an overdue invoice offers the reminder", () => {
    expect(menuActions(doc({ display_status: "overdue", balance: 1 }))[0]).toBe("send_reminder");
  });

  it("a converted quote has no convert button and can go back, be voided or deleted", () => {
    const q = doc({ kind: "quote", display_status: "converted", converted_to_id: 9 });
    expect(headerActions(q)).toEqual(["edit", "pdf", "print", "email"]);
    expect(menuActions(q)).toEqual(["to_draft", "duplicate", "void", "delete"]);
    expect(menuActions(doc({ kind: "quote", display_status: "expired" }))).toEqual([
      "mark_accepted",
      "mark_declined",
      "to_draft",
      "duplicate",
      "void",
      "delete",
    ]);
  });

  it("a credit note is applied only once finalised and while credit remains", () => {
    expect(headerActions(doc({ kind: "credit_note", display_status: "draft", balance: 100 }))).not.toContain("apply_credit");
    expect(menuActions(doc({ kind: "credit_note", display_status: "draft", balance: 100 }))[0]).toBe("mark_sent");
    expect(headerActions(doc({ kind: "credit_note", display_status: "open", balance: 100 }))).toContain("apply_credit");
    expect(headerActions(doc({ kind: "credit_note", display_status: "applied", balance: 0 }))).not.toContain("apply_credit");
  });

  it("activity actions map to their keys", () => {
    expect(activityKey("status:void")).toBe("activity.status_void");
    expect(activityKey("payment_recorded")).toBe("activity.payment_recorded");
  });
});

describe("typed numbers of an editor", () => {
  // locale, currency, quantity, price, line discount, document discount, refused?
  it.each([
    ["fr-FR", "EUR", "1,500", "1,859", null, null, false],
    ["fr-FR", "EUR", "1", "1e30", null, null, true],
    ["fr-FR", "EUR", "1", "92233720368547758", null, null, true],
    ["fr-FR", "EUR", "1", "90071992547409,91", null, null, false],
    ["fr-FR", "JPY", "1", "9007199254740991", null, null, false],
    ["fr-FR", "JPY", "1", "9007199254740992", null, null, true],
    ["en-US", "EUR", "2 kg", "10", null, null, true],
    ["en-US", "EUR", "1", "10", { kind: "percent", value: "abc" }, null, true],
    ["en-US", "EUR", "1", "10", null, { kind: "amount", value: "99999999999999999999" }, true],
    ["en-US", "JPY", "1", "10", null, { kind: "percent", value: "12.5" }, false],
    ["en-US", "EUR", "", "", null, null, false],
  ] as const)("%s %s: quantity %j, price %j refused: %s", (locale, currency, quantity, price, lineDiscount, docDiscount, refused) => {
    setFormatLocale(locale);
    const line = { ...blankLine(), quantity, unit_price: price, discount: lineDiscount ? { ...lineDiscount } : null };
    expect(hasAmountProblem({ currency, discount: docDiscount ? { ...docDiscount } : null }, [blankLine(), line])).toBe(refused);
    setFormatLocale("en-US");
  });

  it("sends the proposed number only for the date it was made for", () => {
    const proposed = { number: "FA-2025-008", date: "2025-12-20" };
    expect(sentNumber({ number: "FA-2025-008", issue_date: "2025-12-20" }, proposed)).toBe("FA-2025-008");
    // The date changed and its own number has not come back: the back end numbers it for its date.
    expect(sentNumber({ number: "FA-2025-008", issue_date: "2026-01-02" }, proposed)).toBeNull();
    expect(sentNumber({ number: "MY-1", issue_date: "2026-01-02" }, proposed)).toBe("MY-1");
    expect(sentNumber({ number: "  ", issue_date: "2026-01-02" }, null)).toBeNull();
    expect(sentNumber({ number: "FA-2025-008", issue_date: "2026-01-02" }, null)).toBe("FA-2025-008");
  });
});

describe("the customer picker's matching", () => {
  const compagnie = { id: 24, name: "Compagnie Internationale de Mécanique", company: "CIM SA", email: "compta@cim.test", phone: "+33 1 23 45 67 89" };
  // The same as the customer list's search: the trimmed text, any case, inside name, company, e-mail or
  // phone; or inside "#" and the id.
  it.each([
    ["#24", true],
    [" #2 ", true],
    ["#4", false],
    ["#25", false],
    ["24", true],
    ["img", false],
    ["zzz", false],
    ["cim", true],
    ["  MÉCANIQUE ", true],
    ["internationale de", true],
    ["compta@", true],
    ["45 67", true],
    ["", true],
    ["c i m", false],
  ])("%j matches: %s", (typed, want) => {
    expect(customerMatches(compagnie, typed)).toBe(want);
  });

  it("leaves out what a customer does not have", () => {
    expect(customerMatches({ id: 3, name: "Solo", company: null, email: null }, "null")).toBe(false);
  });
});

describe("item suggestions", () => {
  const item = (id: number, name: string, sku: string | null = null): Item => ({ id, name, sku, description: null, unit: null, unit_price: "1", tax_ids: [] });
  it("match name or SKU and stop at eight", () => {
    const items = [item(1, "Gazole", "FUEL-1"), item(2, "Design hour"), ...Array.from({ length: 10 }, (_, i) => item(10 + i, `Extra ${i}`))];
    expect(itemSuggestions(items, "fuel").map((i) => i.id)).toEqual([1]);
    expect(itemSuggestions(items, " DESIGN ").map((i) => i.id)).toEqual([2]);
    expect(itemSuggestions(items, "")).toHaveLength(8);
    expect(itemSuggestions(items, "extra")).toHaveLength(8);
  });
});
