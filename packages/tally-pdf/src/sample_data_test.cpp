/*
 * Checks the preview's sample records in the JSON form the templates receive, from
 * build_sample_data through template_data_to_json. The sample helper runs that path for a kind,
 * business, language and design, and rows_of flattens label and value rows so that a whole block
 * compares as one list of strings. The expected texts are fully formatted, so a change in the
 * sample figures, the labels or the number and date formats shows up here. The cases cover the
 * four kinds, an unknown kind, design settings, and a German business.
 */
#include "tally/pdf/sample_data.hpp"

#include <gtest/gtest.h>

namespace tally::pdf {
namespace {

using nlohmann::json;

// The currency differs from the samples' GBP on purpose of contrast: the expected amounts are in
// pounds, so the record's currency decides and not the business's.
const json gb_business{{"name", "Zivazudav Studio"}, {"locale", "en-GB"}, {"currency", "EUR"}, {"country", "GB"},
                       {"payment_details", "Sort code 12-34-56"}};

// The record as the templates receive it.
json sample(std::string_view kind, const json& business = gb_business, std::string_view language = "en",
            const ThemeConfig& config = default_theme_config()) {
  // A non-fatal EXPECT is needed because gtest's ASSERT macros return without a value and cannot
  // be used in a function that returns one. On failure the caller gets a null json.
  auto data = build_sample_data(business, language, kind, config);
  EXPECT_TRUE(data.has_value()) << kind;
  return data ? template_data_to_json(*data) : json();
}

// Each row becomes "label=value", with " *" added when it is strong. A row without a "strong" key,
// as in a meta block, counts as not strong.
std::vector<std::string> rows_of(const json& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    out.push_back(row["label"].get<std::string>() + "=" + row["value"].get<std::string>() +
                  (row.value("strong", false) ? " *" : ""));
  return out;
}

using Texts = std::vector<std::string>;

// The figures add up: 4,416.00 + 823.20 + 15.00 = 5,254.20, less 2,000.00 paid leaves 3,254.20.
TEST(SampleData, InvoiceIsPartPaid) {
  const json d = sample("invoice");
  EXPECT_EQ(d["number"], "INV-0048");
  EXPECT_TRUE(d["stamp"].is_null());  // "partial" has no stamp
  // With a payment present the emphasis sits on the balance, and the total above it is a plain
  // row.
  EXPECT_EQ(rows_of(d["totals"]), (Texts{"Subtotal=£4,416.00", "VAT 20%=£823.20", "VAT 5%=£15.00", "Total=£5,254.20",
                                         "Amount Paid=−£2,000.00", "Balance Due=£3,254.20 *"}));
  // The amount due repeats the balance after payment, not the document's total.
  EXPECT_EQ(rows_of(d["meta"]), (Texts{"Invoice No.=INV-0048", "Issue Date=4 Mar 2026", "Due Date=3 Apr 2026",
                                       "Reference=PO-7781", "Amount Due=£3,254.20"}));
  // The hosting line's empty description arrives as null, while an empty unit or discount stays an
  // empty string. The tax column shows the tax's name, looked up from the id on the line.
  EXPECT_EQ(d["lines"], json::parse(R"json([
      {"name":"Brand identity design","description":"Logo suite, colour palette and typography guidelines","qty":"1","unit":"","price":"£1,800.00","discount":"","tax":"VAT 20%","amount":"£1,800.00"},
      {"name":"Website design","description":"Responsive design for 6 page templates","qty":"6","unit":"","price":"£350.00","discount":"","tax":"VAT 20%","amount":"£2,100.00"},
      {"name":"Hosting (annual)","description":null,"qty":"1","unit":"","price":"£240.00","discount":"10%","tax":"VAT 20%","amount":"£216.00"},
      {"name":"Printed brochures","description":"A5, 250 copies","qty":"250","unit":"","price":"£1.20","discount":"","tax":"VAT 5%","amount":"£300.00"}])json"));
  // A GB customer of a GB business: no country lines.
  EXPECT_EQ(d["customer"]["lines"], json::array({"Analytical Engines Co.", "221B Baker Street", "London, NW1 6XE"}));
  EXPECT_EQ(d["shipping"]["lines"], json::array({"Unit 4, Docklands Park", "Manchester, M1 1AA"}));
  EXPECT_EQ(d["notes"]["text"], "Thank you for choosing Zivazudav Studio. Please include the invoice number with your payment.");
  EXPECT_EQ(d["payment"]["text"], "Sort code 12-34-56");
}

// Neither kind has a paid amount, so their totals end at the total, which then carries the
// emphasis itself.
TEST(SampleData, QuoteAndCreditNote) {
  const json quote = sample("quote");
  EXPECT_EQ(rows_of(quote["meta"]),
            (Texts{"Quote No.=QUO-0012", "Issue Date=4 Mar 2026", "Valid Until=3 Apr 2026", "Reference=PO-7781"}));
  EXPECT_EQ(rows_of(quote["totals"]).back(), "Total=£5,254.20 *");
  // Subtotal, two VAT rows and the total; a fifth row would mean that a payment or balance row had
  // slipped in.
  EXPECT_EQ(quote["totals"].size(), 4u);
  EXPECT_TRUE(quote["stamp"].is_null());

  const json credit = sample("credit_note");
  EXPECT_EQ(credit["title"], "Credit Note");
  EXPECT_EQ(rows_of(credit["meta"]), (Texts{"Credit Note No.=CN-0004", "Issue Date=4 Mar 2026", "For invoice=INV-0040",
                                            "Reference=PO-7781"}));
  // The business does have payment details, but a credit note does not ask for money.
  EXPECT_TRUE(credit["payment"].is_null());
  EXPECT_EQ(rows_of(credit["totals"]).back(), "Total=£5,254.20 *");

  // Any other kind text takes the document branch unchanged.
  const json other = sample("Statement");
  EXPECT_EQ(other["kind"], "Statement");
  EXPECT_EQ(other["number"], "INV-0048");
  EXPECT_FALSE(other.contains("statement"));
  EXPECT_EQ(rows_of(other["totals"]).back(), "Total=£5,254.20 *");
  EXPECT_EQ(other["meta"].size(), 3u);  // number, issue date, reference
}

// Follows the running balance through the five entries: 1,800.00, 0.00, 2,520.00, 2,400.00 and
// 1,400.00.
TEST(SampleData, StatementClosesAtFourteenHundred) {
  const json d = sample("statement");
  EXPECT_EQ(d["kind"], "statement");
  // A statement has no number of its own; its period stands in that place.
  EXPECT_EQ(d["number"], "1 Jan 2026 – 31 Mar 2026");
  const json& s = d["statement"];
  EXPECT_EQ(s["opening"], "£0.00");
  Texts rows;
  for (const auto& r : s["rows"])
    rows.push_back(r["date"].get<std::string>() + "|" + r["type"].get<std::string>() + "|" + r["reference"].get<std::string>() +
                   "|" + r["detail"].get<std::string>() + "|" + r["debit"].get<std::string>() + "|" +
                   r["credit"].get<std::string>() + "|" + r["balance"].get<std::string>());
  // The payment method after the "|" in the sample entries is not printed, and the side of an
  // entry without an amount is blank instead of zero.
  EXPECT_EQ(rows, (Texts{"5 Jan 2026|Invoice|INV-0041|Due Date 4 Feb 2026|£1,800.00||£1,800.00",
                         "2 Feb 2026|Payment|BACS 8812|For invoice INV-0041||£1,800.00|£0.00",
                         "10 Feb 2026|Invoice|INV-0047|Due Date 12 Mar 2026|£2,520.00||£2,520.00",
                         "20 Feb 2026|Credit Note|CN-0003|||£120.00|£2,400.00",
                         "1 Mar 2026|Payment|BACS 9120|For invoice INV-0047||£1,000.00|£1,400.00"}));
  // The received sum includes the credit note: 1,800.00 + 120.00 + 1,000.00 = 2,920.00. Taken from
  // 4,320.00 invoiced, it leaves 1,400.00.
  EXPECT_EQ(rows_of(s["summary"]), (Texts{"Opening Balance=£0.00", "Total Invoiced=£4,320.00", "Total Received=−£2,920.00",
                                          "Closing Balance=£1,400.00 *"}));
  // The third meta row is the amount due and has to equal the closing balance.
  EXPECT_EQ(d["meta"][2]["value"], "£1,400.00");
  EXPECT_EQ(d["payment"]["text"], "Sort code 12-34-56");  // something is owed
}

TEST(SampleData, TheDesignAndTheBusinessShowInThePreview) {
  ThemeConfig config = default_theme_config();
  EXPECT_TRUE(sample("invoice")["show"]["tax_col"]);  // two different tax sets under "auto"
  config.tax_column = "never";
  config.show_unit = true;  // no sample line has a unit
  config.labels = {{"invoice", "Tax Invoice"}};
  const json d = sample("invoice", gb_business, "en", config);
  // The discount column stays on because the hosting line has a discount. The unit flag stays off
  // although the design asks for it, since there would be nothing to show.
  EXPECT_EQ(d["show"], json::parse(R"({"discount_col":true,"tax_col":false,"unit":false})"));
  EXPECT_EQ(d["title"], "Tax Invoice");

  config.show_amount_due_meta = false;
  // One row fewer than the five of the default invoice.
  EXPECT_EQ(sample("invoice", gb_business, "en", config)["meta"].size(), 4u);

  // A business abroad, in German: the customer's addresses end with their country, the labels
  // and month names are German, the numbers the business's own.
  const json de_business{{"name", "Studio"}, {"locale", "de-DE"}, {"country", "DE"}, {"date_format", "D. MMMM YYYY"}};
  // The business names no currency here; the pound sign expected below comes from the sample
  // document.
  const json de = sample("invoice", de_business, "de");
  EXPECT_EQ(de["lang"], "de");
  EXPECT_EQ(de["title"], "Rechnung");
  EXPECT_EQ(de["customer"]["lines"].back(), "United Kingdom");
  EXPECT_EQ(de["shipping"]["lines"].back(), "United Kingdom");
  EXPECT_EQ(de["meta"][1]["value"], "4. März 2026");
  // Row 3 is the total, after the subtotal and two VAT rows. The German format uses a point for
  // thousands, a comma for decimals and a no-break space before the currency sign.
  EXPECT_EQ(de["totals"][3]["value"], "5.254,20\u00A0£");
}

// Pins the types as well as the keys: the amount is a number, quantity and unit price are text,
// and the tax id sits in an array.
TEST(SampleData, SampleLineShape) {
  EXPECT_EQ(sample_line("A", "", "1", "2.5", 250, "7"),
            json::parse(R"({"name":"A","description":"","quantity":"1","unit_price":"2.5","amount":250,"tax_ids":["7"]})"));
}

}  // namespace
}  // namespace tally::pdf
