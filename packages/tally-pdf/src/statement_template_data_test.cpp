/*
 * Checks how a calculated statement becomes the record the templates print. statement_of runs raw
 * entries through the real core::build_statement for a fixed quarter, and build formats the result
 * for a given day and returns it as JSON, so the expected balances come from the calculation and
 * not from hand-set fields. One test compares a whole record; the others vary one input at a time:
 * entries, language, payment details and footer, customer address and labels, or the current day.
 */
#include "tally/pdf/statement_template_data.hpp"

#include <gtest/gtest.h>

namespace tally::pdf {
namespace {

using nlohmann::json;
using enum core::StatementKind;

// value() throws on text that does not parse, so a mistyped date fails the test instead of passing
// as some other day.
core::CivilDate d(const char* text) { return core::CivilDate::parse(text).value(); }

// The spaces around the payment details and the footer are deliberate: the expected record has
// both trimmed.
const json business{{"name", "Zivazudav Studio"}, {"locale", "en-GB"}, {"country", "GB"},
                    {"payment_details", " Sort code 12-34-56 "}, {"default_footer", " Registered in England "}};

// By default the statement asks for English while the customer prefers German, so a test that
// expects English also shows that the statement's choice wins. Passing nullopt as the language
// hands the decision to the customer. The period is always the first quarter of 2026, and value()
// throws if the entries cannot be calculated.
StatementDocument statement_of(std::vector<core::StatementEntry> entries, std::optional<std::string> language = "en",
                               json customer = json{{"name", "Jana Novak"}, {"language", "de"}}) {
  return StatementDocument{.currency = "GBP",
                           .statement = core::build_statement(std::move(entries), d("2026-01-01"), d("2026-03-31")).value(),
                           .language = std::move(language),
                           .customer = std::move(customer)};
}

// The figures in pence: 50000 brought forward, 183000 charged and 202500 credited within the
// period, which closes at 30500. The odd descriptions are deliberate: an empty due date, one that
// is no date, a payment without a method, one without an invoice, and a credit note with text.
std::vector<core::StatementEntry> movements() {
  return {
      {d("2025-12-10"), invoice, "INV-0040", "2026-01-09", 50000, 0},  // before the period: the opening balance
      {d("2026-01-05"), invoice, "INV-0041", "2026-02-04", 180000, 0},
      {d("2026-01-05"), invoice, "INV-0042", "", 1000, 0},
      {d("2026-01-06"), invoice, "INV-0043", "soon", 2000, 0},
      {d("2026-02-02"), payment, "BACS 8812", "INV-0041|bank_transfer", 0, 180000},
      {d("2026-02-03"), payment, "BACS 8813", "INV-0040", 0, 10000},
      {d("2026-02-04"), payment, "CASH", "|cash", 0, 500},
      {d("2026-02-20"), credit_note, "CN-0003", "anything", 0, 12000},
  };
}

// The record as the templates receive it.
json build(const StatementDocument& statement, const json& business_row, const ThemeConfig& config,
           core::CivilDate today) {
  // Takes the day explicitly, so no test depends on the clock.
  return template_data_to_json(statement_template_data(statement, business_row, config, today));
}

// Compares every field at once, so a key added to or dropped from the record fails here even when
// no other test looks at it.
TEST(StatementTemplateData, WholeRecord) {
  const json data =
      build(statement_of(movements()), business, default_theme_config(), d("2026-04-02"));
  // The expected text is parsed and dumped again, so its spacing does not matter, and a mismatch
  // is reported as indented JSON that can be compared line by line. The December invoice shows up
  // only as the opening 500.00 and has no row. A due date that cannot be read, "soon", is printed
  // as it stands.
  EXPECT_EQ(data.dump(2), json::parse(R"json({
    "kind": "statement", "lang": "en", "title": "Statement", "number": "1 Jan 2026 – 31 Mar 2026", "stamp": null,
    "business": {"name": "Zivazudav Studio", "lines": ["United Kingdom"], "contact": [], "ids": []},
    "customer": {"heading": "Bill To", "name": "Jana Novak", "lines": [], "contact": [], "ids": []},
    "shipping": null,
    "meta": [{"label": "Statement Period", "value": "1 Jan 2026 – 31 Mar 2026"},
             {"label": "Date", "value": "2 Apr 2026"},
             {"label": "Amount Due", "value": "£305.00"}],
    "columns": {}, "show": {"discount_col": false, "tax_col": false, "unit": false}, "lines": [], "totals": [],
    "tax_note": null, "notes": null, "terms": null,
    "payment": {"label": "Payment Details", "text": "Sort code 12-34-56"},
    "footer": "Registered in England",
    "labels": {"page": "Page", "of": "of", "from": "From"},
    "statement": {
      "columns": {"date": "Date", "type": "Type", "reference": "Reference", "debit": "Charges",
                  "credit": "Payments", "balance": "Balance"},
      "from_label": "1 Jan 2026", "opening_label": "Opening Balance", "opening": "£500.00",
      "rows": [
        {"date": "5 Jan 2026", "type": "Invoice", "reference": "INV-0041", "detail": "Due Date 4 Feb 2026",
         "debit": "£1,800.00", "credit": "", "balance": "£2,300.00"},
        {"date": "5 Jan 2026", "type": "Invoice", "reference": "INV-0042", "detail": "",
         "debit": "£10.00", "credit": "", "balance": "£2,310.00"},
        {"date": "6 Jan 2026", "type": "Invoice", "reference": "INV-0043", "detail": "Due Date soon",
         "debit": "£20.00", "credit": "", "balance": "£2,330.00"},
        {"date": "2 Feb 2026", "type": "Payment", "reference": "BACS 8812", "detail": "For invoice INV-0041",
         "debit": "", "credit": "£1,800.00", "balance": "£530.00"},
        {"date": "3 Feb 2026", "type": "Payment", "reference": "BACS 8813", "detail": "For invoice INV-0040",
         "debit": "", "credit": "£100.00", "balance": "£430.00"},
        {"date": "4 Feb 2026", "type": "Payment", "reference": "CASH", "detail": "For invoice ",
         "debit": "", "credit": "£5.00", "balance": "£425.00"},
        {"date": "20 Feb 2026", "type": "Credit Note", "reference": "CN-0003", "detail": "",
         "debit": "", "credit": "£120.00", "balance": "£305.00"}],
      "summary": [{"label": "Opening Balance", "value": "£500.00", "strong": false},
                  {"label": "Total Invoiced", "value": "£1,830.00", "strong": false},
                  {"label": "Total Received", "value": "−£2,025.00", "strong": false},
                  {"label": "Closing Balance", "value": "£305.00", "strong": true}]}})json")
                              .dump(2));
}

// With no entries the statement is still complete: zero balances, four summary rows and the usual
// meta block.
TEST(StatementTemplateData, PeriodWithoutMovements) {
  const json data = build(statement_of({}), business, default_theme_config(), d("2026-04-02"));
  const json& s = data["statement"];
  // The rows are an empty array and not null, so a template can loop over them without a check.
  EXPECT_EQ(s["rows"], json::array());
  EXPECT_EQ(s["opening"], "£0.00");
  EXPECT_EQ(s["summary"][1]["value"], "£0.00");
  EXPECT_EQ(s["summary"][2]["value"], "£0.00");  // a zero carries no sign
  EXPECT_EQ(s["summary"][3]["value"], "£0.00");
  EXPECT_EQ(data["meta"].size(), 3u);
  EXPECT_TRUE(data["payment"].is_null());  // nothing owed
}

// Walks through the order in which the language is chosen: the statement's own, then the
// customer's, then English.
TEST(StatementTemplateData, LanguageResolution) {
  struct Case {
    // Printed when a row fails, to tell which case it was.
    const char* what;
    std::optional<std::string> language;
    json customer;
    const char* lang;
    const char* title;
  };
  // An empty or unsupported language on the statement gives English even where the customer
  // prefers German, because the customer is asked only when the statement has no language at all.
  // The last two rows feed malformed customer data, a number as language and a string as the whole
  // customer, which must count as no preference.
  const Case cases[] = {
      {"none asked: the customer's", std::nullopt, json{{"language", "de"}}, "de", "Kontoauszug"},
      {"asked but empty: English", "", json{{"language", "de"}}, "en", "Statement"},
      {"a full locale code", "de-AT", json::object(), "de", "Kontoauszug"},
      {"in another letter case", "DE-at", json::object(), "de", "Kontoauszug"},
      {"a bare language", "PT", json::object(), "pt", "Extrato"},
      {"no locale has it", "it", json{{"language", "de"}}, "en", "Statement"},
      {"customer without a language", std::nullopt, json{{"language", 3}}, "en", "Statement"},
      {"customer not an object", std::nullopt, json("x"), "en", "Statement"},
  };
  for (const auto& c : cases) {
    // The language is passed explicitly for every case, nullopt included, since leaving it out
    // would apply the helper's default "en".
    const json data = build(statement_of(movements(), c.language, c.customer), business,
                                                      default_theme_config(), d("2026-04-02"));
    EXPECT_EQ(data["lang"], c.lang) << c.what;
    EXPECT_EQ(data["title"], c.title) << c.what;
  }

  // German labels and German month names, with the business's number format.
  json german_business = business;
  // MMMM prints the month's full name, which makes the language visible in the date: "März"
  // instead of "March".
  german_business["date_format"] = "D. MMMM YYYY";
  // No language on the statement, so the helper's default customer decides with "de".
  const json de = build(statement_of(movements(), std::nullopt), german_business,
                                                  default_theme_config(), d("2026-03-02"));
  EXPECT_EQ(de["meta"][1], json::parse(R"({"label":"Datum","value":"2. März 2026"})"));
  // Row 3 is the first payment, after the three invoices of the period; the opening balance does
  // not count as a row.
  EXPECT_EQ(de["statement"]["rows"][3]["detail"], "Zu Rechnung INV-0041");
  // The money format stays British, because it follows the business's locale and not the language
  // of the labels.
  EXPECT_EQ(de["statement"]["summary"][3]["value"], "£305.00");
}

TEST(StatementTemplateData, PaymentDetailsOnlyWhileSomethingIsOwedAndFooter) {
  json b = business;
  // Closing balance 0: no payment details.
  const auto settled = statement_of({{d("2026-01-05"), invoice, "A", "", 100, 0}, {d("2026-01-06"), payment, "P", "A", 0, 100}});
  EXPECT_TRUE(build(settled, b, default_theme_config(), d("2026-04-02"))["payment"].is_null());
  // In credit: none either.
  const auto credit = statement_of({{d("2026-01-06"), credit_note, "CN", "", 0, 100}});
  EXPECT_TRUE(build(credit, b, default_theme_config(), d("2026-04-02"))["payment"].is_null());
  // The amount due row is kept for an account in credit and shows the negative balance, -100 pence
  // as -£1.00.
  EXPECT_EQ(build(credit, b, default_theme_config(), d("2026-04-02"))["meta"][2]["value"], "-£1.00");
  // Owed, but the details are blank.
  const auto owed = statement_of({{d("2026-01-05"), invoice, "A", "", 100, 0}});
  // Something is owed here, so only the blank text can be the reason for the missing note. The
  // line break checks that more than spaces is trimmed.
  b["payment_details"] = " \n ";
  b["default_footer"] = "   ";
  const json data = build(owed, b, default_theme_config(), d("2026-04-02"));
  EXPECT_TRUE(data["payment"].is_null());
  EXPECT_TRUE(data["footer"].is_null());
}

// The business is in GB and the customer in Germany, so the address ends with the country; the
// postal code stands before the city, as in German addresses.
TEST(StatementTemplateData, CustomerCountryLineOnlyWhenAbroadAndLabelOverrides) {
  ThemeConfig config = default_theme_config();
  // The first override replaces its label. The second holds only a space and counts as not set, so
  // the standard "Closing Balance" is expected below.
  config.labels = {{"statement", "Account statement"}, {"closing_balance", " "}};
  const json customer{{"name", "Jana Novak"}, {"billing_city", "Berlin"}, {"billing_postal_code", "10115"},
                      {"billing_country", "DE"}, {"shipping_line1", "Dock 2"}};
  const json data = build(statement_of(movements(), "en", customer), business, config, d("2026-04-02"));
  EXPECT_EQ(data["customer"]["lines"], json::array({"10115 Berlin", "Germany"}));
  EXPECT_TRUE(data["shipping"].is_null());  // never on a statement
  EXPECT_EQ(data["title"], "Account statement");
  EXPECT_EQ(data["statement"]["summary"][3]["label"], "Closing Balance");
}

// Builds the same statement for two different days. Once the date value of the second is set to
// that of the first, the records must be equal, so a second field that depended on the day would
// fail the comparison.
TEST(StatementTemplateData, OnlyTheDateRowFollowsToday) {
  const auto doc = statement_of(movements());
  json first = build(doc, business, default_theme_config(), d("2026-04-02"));
  json second = build(doc, business, default_theme_config(), d("2026-05-09"));
  EXPECT_EQ(second["meta"][1]["value"], "9 May 2026");
  second["meta"][1]["value"] = first["meta"][1]["value"];
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace tally::pdf
