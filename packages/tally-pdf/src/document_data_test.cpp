/*
 * Checks the template data built from hand-written JSON, with no database involved. Most tests
 * take a fresh copy of one sample invoice, change a few members, run it through document_data and
 * compare the resulting JSON with literal values. Tables of cases cover the choices that depend on
 * kind, status, price mode and theme settings, and small helpers flatten rows into text so that
 * order, wording and emphasis are compared together. Where a test needs the error or another
 * business, it calls document_data itself.
 */
#include "tally/pdf/document_data.hpp"

#include <gtest/gtest.h>

namespace tally::pdf {
namespace {

using nlohmann::json;

// Shared by the tests and never changed. The spaces around the payment details and the footer are
// deliberate: the expected texts have none.
const json business{{"name", "Zivazudav Studio"}, {"locale", "en-US"},     {"country", "US"},
                    {"city", "Austin"},           {"region", "TX"},        {"postal_code", "78701"},
                    {"payment_details", " IBAN X "}, {"default_footer", " Thanks! "}};

// Quantity and price are decimal text, while amount is in minor units and is printed as given, so
// it need not match their product. tax_ids is plain JSON so that a case can pass null or a list of
// mixed types.
json line(const char* name, const char* quantity, const char* price, std::int64_t amount, json tax_ids) {
  return json{{"name", name}, {"quantity", quantity}, {"unit_price", price}, {"amount", amount}, {"tax_ids", tax_ids}};
}

// An invoice of two lines under two taxes, part paid.
json invoice() {
  // The figures agree with each other: 25000 + 1013 = 26013; 20% of that is 5202.6, stored as
  // 5203; 2% of 1013 is 20.26, stored as 20; the total is 31236. Padded and blank texts are there
  // to exercise trimming. It returns a new value on each call, so a test can change its copy
  // freely.
  return json{
      {"kind", "invoice"},
      {"number", " INV-0007 "},
      {"language", "en"},
      {"currency", "USD"},
      {"issue_date", "2026-03-04"},
      {"due_date", " 2026-04-03 "},
      {"reference", " PO-1 "},
      {"customer", json{{"name", "Jana Novak"}, {"billing_city", "Berlin"}, {"billing_postal_code", "10115"},
                        {"billing_country", "DE"}, {"shipping_line1", "Dock 2"}}},
      {"taxes_json", json::array({json{{"id", "1"}, {"name", "VAT"}, {"rate", "20"}},
                                  json{{"id", "2"}, {"name", "Eco 2%"}, {"rate", "2"}}})},
      {"lines", json::array({line("Design", "2.5", "100", 25000, json::array({"1"})),
                             line("Print", "1", "10.125", 1013, json::array({"1", "2"}))})},
      {"price_mode", "exclusive"},
      {"subtotal", 26013},
      {"discount_total", 0},
      {"breakdown_json", json::array({json{{"name", "VAT"}, {"rate", "20"}, {"amount", 5203}},
                                      json{{"name", "Eco 2%"}, {"rate", "2"}, {"amount", 20}}})},
      {"total", 31236},
      {"paid_total", 1000},
      {"credited_total", 0},
      {"notes", "  Thank you.\nSee you. "},
      {"terms", "   "},
      {"display_status", "partial"},
  };
}

// The record as the templates receive it.
json build(const json& document, ThemeConfig config = default_theme_config()) {
  auto data = document_data(document, business, config);
  EXPECT_TRUE(data.has_value());
  // A failed build gives a null JSON value, so the test reports the failure without reading a
  // result that is not there.
  return data ? template_data_to_json(*data) : json();
}

// Turns each totals row into "label=value", with " *" after the strong one, so a single list
// comparison checks order, text and emphasis.
std::vector<std::string> totals_of(const json& data) {
  std::vector<std::string> out;
  for (const auto& row : data["totals"])
    out.push_back(row["label"].get<std::string>() + "=" + row["value"].get<std::string>() + (row["strong"] ? " *" : ""));
  return out;
}

// The same for the meta rows, which have no emphasis to mark.
std::vector<std::string> meta_of(const json& data) {
  std::vector<std::string> out;
  for (const auto& row : data["meta"]) out.push_back(row["label"].get<std::string>() + "=" + row["value"].get<std::string>());
  return out;
}

TEST(DocumentData, WholeInvoiceRecord) {
  // Compares indented dumps, so a mismatch shows up line by line. Object keys are sorted by the
  // JSON library, so the order of members in the literal does not matter. The paid 1000 leaves
  // 31236 − 1000 = 30236, seen both as Amount Due and as Balance Due. The tax column shows because
  // the lines' tax sets, "1" and "1,2", differ.
  EXPECT_EQ(build(invoice()).dump(2), json::parse(R"json({
    "kind": "invoice", "lang": "en", "title": "Invoice", "number": "INV-0007", "stamp": null,
    "business": {"name": "Zivazudav Studio", "lines": ["Austin, TX 78701", "United States"], "contact": [], "ids": []},
    "customer": {"heading": "Bill To", "name": "Jana Novak", "lines": ["10115 Berlin", "Germany"], "contact": [], "ids": []},
    "shipping": {"heading": "Ship To", "lines": ["Dock 2"]},
    "meta": [{"label": "Invoice No.", "value": "INV-0007"}, {"label": "Issue Date", "value": "Mar 4, 2026"},
             {"label": "Due Date", "value": "Apr 3, 2026"}, {"label": "Reference", "value": "PO-1"},
             {"label": "Amount Due", "value": "$302.36"}],
    "columns": {"item": "Description", "qty": "Qty", "unit": "Unit", "unit_price": "Unit Price",
                "discount": "Discount", "tax": "Tax", "amount": "Amount"},
    "show": {"discount_col": false, "tax_col": true, "unit": false},
    "lines": [
      {"name": "Design", "description": null, "qty": "2.5", "unit": "", "price": "$100.00", "discount": "",
       "tax": "VAT (20%)", "amount": "$250.00"},
      {"name": "Print", "description": null, "qty": "1", "unit": "", "price": "$10.125", "discount": "",
       "tax": "VAT (20%), Eco 2%", "amount": "$10.13"}],
    "totals": [{"label": "Subtotal", "value": "$260.13", "strong": false},
               {"label": "VAT (20%)", "value": "$52.03", "strong": false},
               {"label": "Eco 2%", "value": "$0.20", "strong": false},
               {"label": "Total", "value": "$312.36", "strong": false},
               {"label": "Amount Paid", "value": "−$10.00", "strong": false},
               {"label": "Balance Due", "value": "$302.36", "strong": true}],
    "tax_note": null,
    "notes": {"label": "Notes", "text": "Thank you.\nSee you."},
    "terms": null,
    "payment": {"label": "Payment Details", "text": "IBAN X"},
    "footer": "Thanks!",
    "labels": {"page": "Page", "of": "of", "from": "From"}})json").dump(2));
}

TEST(DocumentData, TaxColumnUnderAuto) {
  struct Case {
    const char* what;
    std::vector<json> tax_ids;  // one per line
    const char* mode;
    bool want;
  };
  // The rule counts distinct id lists, not labels: "1,2" and "2,1" make two, and so do the
  // unlabelled 9 and 8. The numeric id 2 is dropped on reading, which leaves "1" on both lines,
  // and null reads as an empty list. No lines means no sets, so "auto" hides the column.
  const Case cases[] = {
      {"same taxes on every line", {json::array({"1"}), json::array({"1"})}, "auto", false},
      {"one taxed, one untaxed", {json::array({"1"}), json::array()}, "auto", true},
      {"the same ids in another order", {json::array({"1", "2"}), json::array({"2", "1"})}, "auto", true},
      {"a single line with two taxes", {json::array({"1", "2"})}, "auto", false},
      {"no taxed line", {json::array(), json(nullptr)}, "auto", false},
      {"ids without a label still count", {json::array({"9"}), json::array({"8"})}, "auto", true},
      {"non-text ids are skipped", {json::array({"1", 2}), json::array({"1"})}, "auto", false},
      {"no lines", {}, "auto", false},
      {"an unknown mode reads as auto", {json::array({"1"}), json::array()}, "sometimes", true},
      {"always, even untaxed", {json::array()}, "always", true},
      {"always, without lines", {}, "always", true},
      {"never", {json::array({"1"}), json::array()}, "never", false},
  };
  for (const auto& c : cases) {
    json doc = invoice();
    doc["lines"] = json::array();
    // The lines differ in nothing but their tax ids, so the result depends on those and the mode.
    for (const json& ids : c.tax_ids) doc["lines"].push_back(line("X", "1", "1", 100, ids));
    ThemeConfig config = default_theme_config();
    config.tax_column = c.mode;
    EXPECT_EQ(build(doc, config)["show"]["tax_col"], c.want) << c.what;
  }
}

TEST(DocumentData, TotalsOrderAndTheStrongRow) {
  struct Case {
    const char* what;
    // Merged into the sample invoice at the top level: a member given here replaces the whole old
    // one, so an empty breakdown_json removes both tax rows.
    json patch;
    std::vector<std::string> want;
  };
  // Totals are printed as stored and not added up again, so Total stays at $312.36 when a case
  // patches in a discount. The overpaid case gives 31236 − 2000 − 30000 = −764; its hyphen differs
  // from the longer minus sign on the deduction rows. In the last case a missing rate with amount
  // 0 drops the row, while the numeric rate 7 is not text and reads as 0, hence " (0%)" with an
  // empty name.
  const Case cases[] = {
      {"exclusive prices: taxes before the total, a percent discount",
       {{"paid_total", 0}, {"discount_total", 2000}, {"discount_kind", "percent"}, {"discount_value", "10.0"}},
       {"Subtotal=$260.13", "Discount (10%)=−$20.00", "VAT (20%)=$52.03", "Eco 2%=$0.20", "Total=$312.36 *"}},
      {"inclusive prices: taxes after the total; an amount discount has the plain label",
       {{"paid_total", 0}, {"price_mode", "inclusive"}, {"discount_total", 500}, {"discount_kind", "amount"},
        {"discount_value", "5"}},
       {"Subtotal=$260.13", "Discount=−$5.00", "Total=$312.36 *", "Total includes VAT (20%)=$52.03",
        "Total includes Eco 2%=$0.20"}},
      {"paid 1 minor unit: the balance is the strong row",
       {{"paid_total", 1}, {"breakdown_json", json::array()}},
       {"Subtotal=$260.13", "Total=$312.36", "Amount Paid=−$0.01", "Balance Due=$312.35 *"}},
      {"paid and credited; overpaid shows a negative balance",
       {{"paid_total", 30000}, {"credited_total", 2000}, {"breakdown_json", json::array()}},
       {"Subtotal=$260.13", "Total=$312.36", "Amount Paid=−$300.00", "Credited=−$20.00", "Balance Due=-$7.64 *"}},
      {"a quote never shows payments, whatever its totals say",
       {{"kind", "quote"}, {"paid_total", 500}, {"credited_total", 500}, {"breakdown_json", json::array()}},
       {"Subtotal=$260.13", "Total=$312.36 *"}},
      {"tax rows: amount 0 with rate 0.00 gives none, with rate 20 the zero amount",
       {{"paid_total", 0},
        {"breakdown_json", json::array({json{{"name", "Zero"}, {"rate", "0.00"}, {"amount", 0}},
                                        json{{"name", "VAT"}, {"rate", "20"}, {"amount", 0}},
                                        json{{"name", "Odd"}, {"amount", 0}},
                                        json{{"rate", 7}, {"amount", 300}}})}},
       {"Subtotal=$260.13", "VAT (20%)=$0.00", " (0%)=$3.00", "Total=$312.36 *"}},
  };
  for (const auto& c : cases) {
    json doc = invoice();
    doc.update(c.patch);
    EXPECT_EQ(totals_of(build(doc)), c.want) << c.what;
  }
}

TEST(DocumentData, MetaRowsByKind) {
  struct Case {
    const char* what;
    json patch;
    // Sets the theme's switch. Several cases turn it on for kinds that must still show no amount
    // due.
    bool amount_due_meta;
    std::vector<std::string> want;
  };
  // Paying 31236, the exact total, leaves a row of $0.00 and does not hide it. The two credit note
  // cases differ in whether the reference equals the credited invoice's number: equal texts give
  // one row, different ones give two. The receipt keeps its number row with an empty issue date
  // but loses the due date and the amount due, as those belong to invoices.
  const Case cases[] = {
      {"invoice, fully paid, amount due shown as zero",
       {{"paid_total", 31236}, {"reference", nullptr}}, true,
       {"Invoice No.=INV-0007", "Issue Date=Mar 4, 2026", "Due Date=Apr 3, 2026", "Amount Due=$0.00"}},
      {"invoice without the amount-due switch; a blank due date and an unparsable issue date",
       {{"due_date", " "}, {"issue_date", "31/12/2024"}}, false,
       {"Invoice No.=INV-0007", "Issue Date=31/12/2024", "Reference=PO-1"}},
      {"quote: valid until, never the due date or amount due",
       {{"kind", "quote"}, {"valid_until", "2026-04-03"}, {"number", "QUO-1"}}, true,
       {"Quote No.=QUO-1", "Issue Date=Mar 4, 2026", "Valid Until=Apr 3, 2026", "Reference=PO-1"}},
      {"credit note from an invoice: its reference is that invoice and shows once",
       {{"kind", "credit_note"}, {"credit_for", {{"number", "PO-1"}}}, {"number", "CN-1"}}, true,
       {"Credit Note No.=CN-1", "Issue Date=Mar 4, 2026", "For invoice=PO-1"}},
      {"credit note with another reference: both rows",
       {{"kind", "credit_note"}, {"credit_for", {{"number", "INV-0040"}, {"id", 4}}}}, true,
       {"Credit Note No.=INV-0007", "Issue Date=Mar 4, 2026", "For invoice=INV-0040", "Reference=PO-1"}},
      {"another kind: the invoice number label, no invoice rows",
       {{"kind", "receipt"}, {"issue_date", nullptr}}, true, {"Invoice No.=INV-0007", "Issue Date=", "Reference=PO-1"}},
  };
  for (const auto& c : cases) {
    json doc = invoice();
    doc.update(c.patch);
    // A new config for each case, so one case's switch does not carry over into the next.
    ThemeConfig config = default_theme_config();
    config.show_amount_due_meta = c.amount_due_meta;
    EXPECT_EQ(meta_of(build(doc, config)), c.want) << c.what;
  }
}

TEST(DocumentData, StampsByKindAndStatus) {
  struct Case {
    const char* kind;
    const char* status;
    // A null here means that the record has a stamp member with no stamp in it.
    json want;
  };
  // Status words are matched exactly, so "Paid" gives no stamp. Paid has a colour of its own, yet
  // a credit note does not show it, nor does a receipt show overdue: for kinds other than invoice
  // just draft and void pass. A partly paid or sent invoice has no entry in the colour table.
  const Case cases[] = {
      {"invoice", "overdue", {{"text", "OVERDUE"}, {"color", "#dc2626"}}},
      {"invoice", "paid", {{"text", "PAID"}, {"color", "#16a34a"}}},
      {"invoice", "draft", {{"text", "DRAFT"}, {"color", "#9ca3af"}}},
      {"invoice", "void", {{"text", "VOID"}, {"color", "#6b7280"}}},
      {"invoice", "Paid", nullptr},
      {"invoice", "partial", nullptr},
      {"invoice", "sent", nullptr},
      {"quote", "expired", nullptr},
      {"quote", "draft", {{"text", "DRAFT"}, {"color", "#9ca3af"}}},
      {"credit_note", "void", {{"text", "VOID"}, {"color", "#6b7280"}}},
      {"credit_note", "paid", nullptr},
      {"receipt", "overdue", nullptr},
      {"receipt", "draft", {{"text", "DRAFT"}, {"color", "#9ca3af"}}},
  };
  for (const auto& c : cases) {
    json doc = invoice();
    doc["kind"] = c.kind;
    doc["display_status"] = c.status;
    EXPECT_EQ(build(doc)["stamp"], c.want) << c.kind << " " << c.status;
  }
}

TEST(DocumentData, NotesPaymentFooterAndTaxNote) {
  // One document is changed step by step through this test, so each block starts from what the
  // earlier ones left behind.
  json doc = invoice();
  doc["footer"] = " Own footer ";
  doc["reverse_charge"] = 1;
  doc["tax_exempt"] = 1;
  json data = build(doc);
  EXPECT_EQ(data["footer"], "Own footer");
  EXPECT_EQ(data["tax_note"], "Reverse charge: customer to account for VAT.");  // wins over the exemption

  doc["footer"] = "  ";
  // tax_exempt is still 1 from above, so with the reverse charge not recognised the exemption note
  // comes through.
  doc["reverse_charge"] = true;  // not the integer 1
  data = build(doc);
  EXPECT_EQ(data["footer"], "Thanks!");  // the business's default
  EXPECT_EQ(data["tax_note"], "Tax exempt.");

  doc["kind"] = "credit_note";
  // With the exemption off and reverse_charge still the unrecognised true, no tax note is left.
  doc["tax_exempt"] = 0;
  data = build(doc);
  EXPECT_TRUE(data["payment"].is_null());  // a credit note asks for no payment
  EXPECT_TRUE(data["tax_note"].is_null());

  // Payment details and footer of white space alone count as absent. The document's own footer is
  // still blank from above, so neither source supplies one.
  json bare_business{{"payment_details", "  "}, {"default_footer", "\n"}};
  doc["kind"] = "quote";
  // Called directly, because build uses the shared business.
  auto quote = document_data(doc, bare_business, default_theme_config());
  ASSERT_TRUE(quote);
  EXPECT_FALSE(quote->payment.has_value());
  EXPECT_FALSE(quote->footer.has_value());
  EXPECT_EQ(quote->title, "Quote");
}

TEST(DocumentData, LinesQuantitiesDiscountsAndUnits) {
  json doc = invoice();
  // Tax "1" appears twice, and the later entry has no rate, so its label becomes "VAT (0%)". The
  // entry with the numeric id 2 does not match the line's "2", and the bare string is no tax at
  // all.
  doc["taxes_json"] = json::array({json{{"id", "1"}, {"name", "Old"}, {"rate", "5"}}, json{{"id", 2}, {"name", "X"}},
                                   json{{"id", "1"}, {"name", "VAT"}}, "junk"});  // a later entry wins
  // Both long quantities lie halfway at the fourth decimal and go to the even digit: 2.00005 gives
  // 2.0000, printed "2", and 2.00015 gives 2.0002. The amount 1.5 is not a whole number of minor
  // units and reads as 0. The unknown discount kind "fixed" prints no discount.
  doc["lines"] = json::array({
      json{{"name", " A "}, {"quantity", "2.00005"}, {"unit_price", "1234.5"}, {"discount_kind", "percent"},
           {"discount_value", "12.50"}, {"unit", " h "}, {"description", " Two\nlines "}, {"tax_ids", {"1", "2"}}},
      json{{"name", "B"}, {"quantity", "2.00015"}, {"discount_kind", "amount"}, {"discount_value", "5"},
           {"unit", " "}, {"amount", 1.5}},
      json{{"quantity", "-3"}, {"discount_kind", "fixed"}, {"discount_value", "5"}, {"description", "  "}},
      "not an object",
  });
  ThemeConfig config = default_theme_config();
  config.show_unit = true;
  json data = build(doc, config);
  // The entry that is not an object still gives a row, filled with defaults: quantity 1, zero
  // price and amount. A stored line is thus not dropped from the print.
  EXPECT_EQ(data["lines"], json::parse(R"json([
      {"name":"A","description":"Two\nlines","qty":"2","unit":"h","price":"$1,234.50","discount":"12.5%","tax":"VAT (0%)","amount":"$0.00"},
      {"name":"B","description":null,"qty":"2.0002","unit":"","price":"$0.00","discount":"$5.00","tax":"","amount":"$0.00"},
      {"name":"","description":null,"qty":"-3","unit":"","price":"$0.00","discount":"","tax":"","amount":"$0.00"},
      {"name":"","description":null,"qty":"1","unit":"","price":"$0.00","discount":"","tax":"","amount":"$0.00"}])json"));
  // The tax column shows because the first line's ids differ from the empty lists of the others.
  EXPECT_EQ(data["show"], json::parse(R"({"discount_col":true,"tax_col":true,"unit":true})"));

  config.show_unit = false;  // the unit column needs the switch and a unit
  EXPECT_FALSE(build(doc, config)["show"]["unit"]);
  // The second line's unit is a single space and counts as none, so after this no line has a unit
  // and the switch alone must not show the column.
  doc["lines"][0].erase("unit");
  config.show_unit = true;
  EXPECT_FALSE(build(doc, config)["show"]["unit"]);
}

TEST(DocumentData, LenientReadingOfAMistypedReadModel) {
  // Every member of the wrong type: the defaults of an empty English USD invoice.
  const json doc{{"kind", 3},         {"language", nullptr}, {"currency", json::array()}, {"customer", "Jana"},
                 {"taxes_json", "x"}, {"lines", json::object()}, {"total", "100"},        {"paid_total", 2.5},
                 {"subtotal", 18446744073709551615ULL}, {"number", 7}, {"display_status", 1}, {"notes", 5}};
  const json data = build(doc);
  EXPECT_EQ(data["kind"], "invoice");
  EXPECT_EQ(data["lang"], "en");
  EXPECT_EQ(data["number"], "");
  EXPECT_EQ(data["lines"], json::array());
  EXPECT_EQ(data["customer"]["name"], "");
  EXPECT_TRUE(data["shipping"].is_null());
  EXPECT_TRUE(data["notes"].is_null());
  EXPECT_EQ(totals_of(data), (std::vector<std::string>{"Subtotal=$0.00", "Total=$0.00 *"}));
  // Members without a value are written as null and still count; statement is left out altogether,
  // as the next check shows.
  EXPECT_EQ(data.size(), 19u);
  EXPECT_FALSE(data.contains("statement"));

  // A document of no object at all still gives a whole record.
  EXPECT_EQ(build(json(nullptr)).size(), 19u);
}

TEST(DocumentData, LanguageAndLabelOverrides) {
  json doc = invoice();
  doc["language"] = "de-AT";
  ThemeConfig config = default_theme_config();
  // One override with text and one of spaces: the first replaces the German title, the second is
  // ignored in favour of the built-in label.
  config.labels = {{"invoice", "Honorarnote"}, {"balance_due", "  "}};
  json data = build(doc, config);
  EXPECT_EQ(data["lang"], "de");
  EXPECT_EQ(data["title"], "Honorarnote");
  // The sample invoice is part paid, so the last totals row is the balance.
  EXPECT_EQ(data["totals"].back()["label"], "Offener Betrag");
  EXPECT_EQ(data["customer"]["heading"], "Rechnung an");
  EXPECT_EQ(data["meta"][1]["value"], "Mär 4, 2026");  // the business's pattern, German month names

  doc["language"] = "it";  // no Italian: English
  EXPECT_EQ(build(doc)["title"], "Invoice");
  doc["kind"] = "receipt";  // a kind without a label shows its own text
  EXPECT_EQ(build(doc)["title"], "receipt");
}

// The balance due is the one difference computed here; a stored total near the edge of the
// 64-bit range must not wrap into a plausible figure.
TEST(DocumentData, BalanceThatLeavesTheRangeIsAnError) {
  json doc = invoice();
  // With 10 paid the result would be 5 below the smallest 64-bit value, which wraps to INT64_MAX −
  // 4, a large positive balance.
  doc["total"] = INT64_MIN + 5;
  doc["paid_total"] = 10;
  auto data = document_data(doc, business, default_theme_config());
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error(), core::CalcError::overflow);

  doc["credited_total"] = -INT64_MAX;  // total − credited in range, − paid not
  doc["total"] = 10;
  doc["paid_total"] = 20;
  EXPECT_FALSE(document_data(doc, business, default_theme_config()).has_value());

  // A quote prints no balance, so it has none to overflow.
  doc["kind"] = "quote";
  // The extreme figures are still in the document, so this passes because of the kind alone.
  EXPECT_TRUE(document_data(doc, business, default_theme_config()).has_value());
}

}  // namespace
}  // namespace tally::pdf
