#include "tally/pdf/format_context.hpp"

#include <gtest/gtest.h>

namespace tally::pdf {
namespace {

using nlohmann::json;

// The context of a business row as the books read it.
FormatContext from_business(const json& business, std::string_view language, std::string_view currency,
                            const ThemeConfig& config) {
  return build_format_context(books::business_view(business), language, currency, config);
}

FormatContext context(const char* locale, const char* currency, const char* language = "en",
                      ThemeConfig config = default_theme_config()) {
  return from_business(json{{"locale", locale}}, language, currency, config);
}

TEST(FormatMoneyText, ExactHalfEvenToFourPlacesPaddedToTheCurrency) {
  struct Case {
    const char* locale;
    const char* currency;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"en-US", "USD", "1234.5", "$1,234.50"},
      {"en-US", "USD", "12.34567", "$12.3457"},
      {"en-US", "USD", "0.125", "$0.125"},  // more decimals than the currency: kept up to four
      {"en-US", "USD", "2.00025", "$2.0002"},  // half to even at the fourth decimal
      {"en-US", "USD", "2.00015", "$2.0002"},
      {"en-US", "USD", "-5", "-$5.00"},
      {"en-US", "USD", "-0.00001", "$0.00"},  // rounds to zero, which has no sign
      {"en-US", "USD", "", "$0.00"},
      {"en-US", "USD", "abc", "$0.00"},
      {"en-US", "USD", " 7.1\u00A0", "$7.10"},  // trimmed before reading
      // Beyond what a double holds exactly: every digit survives.
      {"en-US", "USD", "98765432109876543210.12345", "$98,765,432,109,876,543,210.1234"},
      {"de-DE", "EUR", "1234.5", "1.234,50\u00A0€"},
      {"de-DE", "EUR", "-5", "-5,00\u00A0€"},  // the sign leads even a trailing symbol
      {"en-US", "JPY", "1500.5", "¥1,500.5"},
      {"en-US", "JPY", "1500", "¥1,500"},
      {"en-US", "KWD", "1.5", "KD1.500"},
      {"en-US", "jpy", "3", "¥3"},  // codes compare without ASCII case
      {"en-US", "XYZ", "3", "XYZ3.00"},  // unknown code: two decimals, the code as symbol
      {"en-IN", "INR", "12345678.9", "₹1,23,45,678.90"},
      {"fr-FR", "EUR", "1234.5", "1\u202F234,50\u00A0€"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_money_text(context(c.locale, c.currency), c.text), c.want) << c.locale << " " << c.currency << " " << c.text;
}

TEST(PlainDecimal, TrailingZerosDroppedUnreadableTextKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"20.000", "20"}, {"7.50", "7.5"},  {"-0.0", "0"},  {"abc", "abc"}, {"12.5", "12.5"},
      {"100", "100"},   {"-3.10", "-3.1"}, {" 5", " 5"}, {"", ""},       {"0.000", "0"}};
  for (auto [text, want] : cases) EXPECT_EQ(plain_decimal(text), want) << text;
}

TEST(TaxLabel, RateInParenthesesUnlessTheNameHasAPercentSign) {
  struct Case {
    const char* name;
    const char* rate;
    const char* want;
  };
  const Case cases[] = {{"VAT", "20.000", "VAT (20%)"},
                        {"VAT 20%", "20", "VAT 20%"},
                        {"GST", "abc", "GST (abc%)"},
                        {"", "5", " (5%)"},
                        {" QST ", "9.975", " QST  (9.975%)"}};
  for (const auto& c : cases) EXPECT_EQ(tax_label(c.name, c.rate), c.want) << c.name;
}

TEST(FormatContext, LocaleAndDatePatternFromTheBusiness) {
  // "fr" names no row: the first French row, fr-FR, formats.
  FormatContext fr = from_business(json{{"locale", "fr"}}, "en", "EUR", default_theme_config());
  EXPECT_EQ(fr.number_format.group, "\u202F");
  EXPECT_EQ(fr.date_pattern, "D MMMM YYYY");
  EXPECT_EQ(fr.money(123456), "1\u202F234,56\u00A0€");

  for (const json& business : {json{{"locale", "xx-YY"}}, json::object(), json{{"locale", 5}}, json(nullptr)}) {
    FormatContext en = from_business(business, "en", "USD", default_theme_config());
    EXPECT_EQ(en.money(-123456), "-$1,234.56") << business;
    EXPECT_EQ(en.date_pattern, "MMM D, YYYY") << business;
  }

  // The business's own pattern is used as stored; dates that are not "YYYY-MM-DD" stay as they are.
  FormatContext own = from_business(json{{"locale", "en-GB"}, {"date_format", "DD.MM.YYYY "}}, "en", "GBP",
                                           default_theme_config());
  EXPECT_EQ(own.date("2024-12-31"), "31.12.2024 ");
  EXPECT_EQ(own.date("31/12/2024"), "31/12/2024");
  EXPECT_EQ(own.date(" 2024-12-31"), " 2024-12-31");
  EXPECT_EQ(own.date(""), "");

  // Month names follow the label language.
  FormatContext de = from_business(json{{"locale", "en-US"}, {"date_format", "D MMMM YYYY"}}, "de", "EUR",
                                          default_theme_config());
  EXPECT_EQ(de.date("2026-03-04"), "4 März 2026");
}

TEST(FormatContext, LabelsAreEnglishThenTheLanguageThenTheOverrides) {
  ThemeConfig config = default_theme_config();
  config.labels = {{"invoice", "Faktura"},
                   {"quote", "  \u00A0"},           // blank: the German text stays
                   {"credit_note", " Storno "},     // used as typed, blanks included
                   {"thank_you", "Vielen Dank"}};  // a key the table lacks is added
  const FormatContext de = context("de-DE", "EUR", "de", config);
  EXPECT_EQ(de.label("invoice"), "Faktura");
  EXPECT_EQ(de.label("quote"), "Angebot");
  EXPECT_EQ(de.label("credit_note"), " Storno ");
  EXPECT_EQ(de.label("thank_you"), "Vielen Dank");
  EXPECT_EQ(de.label("bill_to"), "Rechnung an");
  EXPECT_EQ(de.label("no_such_label"), "no_such_label");
  EXPECT_EQ(de.label_language, "de");
  EXPECT_EQ(de.currency_code, "EUR");

  const FormatContext en = context("de-DE", "EUR", "en");
  EXPECT_EQ(en.label("invoice"), "Invoice");
  EXPECT_EQ(en.label("total_includes_tax"), "Total includes");
}

}  // namespace
}  // namespace tally::pdf
