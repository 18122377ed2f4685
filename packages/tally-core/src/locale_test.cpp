/*
 * Compares locale look-up, month names, dates, digit grouping, money and decimals with exact
 * expected strings. The money and decimal tests start from a locale code and go through
 * find_locale and number_format_of_locale, so a changed row in the locale table can make them fail
 * even when the formatting code is untouched. Expected texts are UTF-8 and tell look-alike spaces
 * apart.
 */
#include "tally/core/locale.hpp"

#include <gtest/gtest.h>

namespace tally::core {
namespace {

// No-break space, narrow no-break space and right single quotation mark: hard to tell from a plain
// space or apostrophe in an editor, so the expected strings name them.
const std::string nbsp = "\u00A0", nnbsp = "\u202F", rsq = "\u2019";

CivilDate d(std::string_view text) { return CivilDate::parse(text).value(); }

// "EN-gb" differs from its row only in case and matches in full. "EN_GB" and "en-GB " match no
// full code, so only their language part counts and they end at en-US, the first English row. "-"
// has an empty language part and falls through to the first row of the table.
TEST(FindLocale, ExactCodeThenLanguageThenEnUs) {
  struct Case { const char* code; const char* want; };
  constexpr Case cases[] = {
      {"en-US", "en-US"}, {"EN-gb", "en-GB"}, {"en-gb", "en-GB"}, {"de", "de-DE"}, {"pt_PT", "pt-BR"},
      {"fr-CH", "fr-FR"}, {"it-IT", "en-US"}, {"", "en-US"},      {"EN_GB", "en-US"}, {"de-ch", "de-CH"},
      {"es_419", "es-ES"}, {"en-GB ", "en-US"}, {"-", "en-US"},
  };
  for (auto [code, want] : cases) EXPECT_EQ(find_locale(code).code, want) << '"' << code << '"';
}

TEST(FindLocale, TableHasItsRowsAndSeparators) {
  // Adding or removing a locale changes this count.
  EXPECT_EQ(std::size(locale_table), 25u);
  // The group separators differ by country even within one language, and fr-FR uses the narrow
  // no-break space, not the ordinary one.
  EXPECT_EQ(find_locale("fr-FR").group, nnbsp);
  EXPECT_EQ(find_locale("de-CH").group, rsq);
  EXPECT_EQ(find_locale("en-ZA").group, " ");
  EXPECT_EQ(find_locale("de-AT").name, "Deutsch (Österreich)");
  const NumberFormat in = number_format_of_locale(find_locale("en-IN"));
  EXPECT_TRUE(in.indian);
  EXPECT_EQ(in.decimal, ".");
  const NumberFormat es = number_format_of_locale(find_locale("es-ES"));
  EXPECT_EQ(es.decimal, ",");
  EXPECT_EQ(es.group, ".");
  EXPECT_FALSE(es.symbol_before);
  EXPECT_TRUE(es.symbol_space);
}

// The last three rows show that the language is matched exactly: a full code, upper case or an
// empty text all give English.
TEST(MonthName, FiveListsAndEnglishForAnythingElse) {
  EXPECT_EQ(month_name("pt", 3), "março");
  EXPECT_EQ(month_name("fr", 8), "août");
  EXPECT_EQ(month_name("de", 12), "Dezember");
  EXPECT_EQ(month_name("es", 9), "septiembre");
  EXPECT_EQ(month_name("en", 1), "January");
  EXPECT_EQ(month_name("en-US", 1), "January");
  EXPECT_EQ(month_name("DE", 1), "January");
  EXPECT_EQ(month_name("", 5), "May");
}

// Runs longer than a known form act like the longest one, so DDDD gives 05 and MMMMM the full
// name. Lower-case letters are plain text, which keeps the d of "día" in place. "D MMMM YYYY" in
// Spanish gains the word "de", but with a space at its end it does not.
TEST(FormatDate, PatternRunsAndMonthNames) {
  struct Case { const char* date; const char* pattern; const char* lang; const char* want; };
  constexpr Case cases[] = {
      {"2025-03-05", "MMM D, YYYY", "en", "Mar 5, 2025"},
      {"2025-03-05", "DD MMM YYYY", "de", "05 Mär 2025"},
      {"2025-03-05", "D MMMM YYYY", "es", "5 de marzo de 2025"},
      {"2025-03-05", "D MMMM YYYY", "pt", "5 de março de 2025"},
      {"2025-03-05", "D MMMM YYYY", "fr", "5 mars 2025"},
      {"2025-03-05", "D MMMM YYYY", "en", "5 March 2025"},
      {"2025-03-05", "DD.MM.YYYY", "de", "05.03.2025"},
      {"2025-03-05", "DD/MM/YY", "en", "05/03/25"},
      {"2025-03-05", "D-M", "en", "5-3"},
      {"2025-06-05", "MMM D, YYYY", "en", "June 5, 2025"},
      {"2025-07-14", "D MMM YYYY", "fr", "14 jui. 2025"},
      {"2025-05-01", "D MMM YYYY", "es", "1 mayo 2025"},
      {"2025-08-01", "D MMM YYYY", "fr", "1 août 2025"},
      {"2025-02-01", "D MMM YYYY", "fr", "1 fév. 2025"},
      {"2025-09-01", "D MMM YYYY", "pt", "1 set. 2025"},
      {"2025-06-01", "D MMM YYYY", "de", "1 Juni 2025"},
      {"2025-01-01", "D MMM YYYY", "it", "1 Jan. 2025"},
      {"2025-05-01", "D MMM YYYY", "it", "1 May 2025"},
      {"2025-12-25", "MM/DD/YYYY", "en", "12/25/2025"},
      {"2025-03-05", "DDDD|YYYYY|MMMMM", "en", "05|2025|March"},
      {"2025-03-05", "Y|YYY|M", "en", "25|25|3"},
      {"2007-03-05", "YY", "en", "07"},
      {"0042-03-05", "YYYY", "en", "0042"},
      {"2025-03-05", "", "en", ""},
      {"2025-03-05", "dd mm yyyy, día D", "es", "dd mm yyyy, día 5"},
      {"2025-03-05", "D de MMMM de YYYY", "es", "5 de marzo de 2025"},
      {"2025-03-05", "D MMMM YYYY ", "es", "5 marzo 2025 "},
  };
  for (auto [date, pattern, lang, want] : cases)
    EXPECT_EQ(format_date(d(date), pattern, lang), want) << date << " '" << pattern << "' " << lang;
}

// Whether a name is shortened depends on its length in characters: "août" has five bytes but four
// characters and stays whole. In French, "juin" stays whole while "juillet" becomes "jui.", so the
// two remain distinct.
TEST(FormatDate, ShortMonthNamesOfEveryLanguage) {
  struct Case { const char* lang; const char* names; };
  constexpr Case cases[] = {
      {"en", "Jan Feb Mar Apr May June July Aug Sep Oct Nov Dec"},
      {"es", "ene. feb. mar. abr. mayo jun. jul. ago. sep. oct. nov. dic."},
      {"pt", "jan. fev. mar. abr. maio jun. jul. ago. set. out. nov. dez."},
      {"fr", "jan. fév. mars avr. mai juin jui. août sep. oct. nov. déc."},
      {"de", "Jan Feb Mär Apr Mai Juni Juli Aug Sep Okt Nov Dez"},
  };
  for (auto [lang, names] : cases) {
    std::string got;
    // Starting from the first of January, each step lands on a day that exists in every month, so
    // the month length plays no part.
    for (unsigned m = 1; m <= 12; ++m) got += (m > 1 ? " " : "") + format_date(d("2025-01-01").add_months(m - 1).value(), "MMM", lang);
    EXPECT_EQ(got, names) << lang;
  }
}

// The two styles first differ at six digits: 100000 is 100,000 or 1,00,000. Three digits or fewer
// get no separator in either style.
TEST(GroupDigits, WesternAndIndianGroups) {
  struct Case { const char* digits; bool indian; const char* want; };
  constexpr Case cases[] = {
      {"1234567", false, "1,234,567"}, {"1234567", true, "12,34,567"}, {"123", false, "123"},
      {"123", true, "123"},            {"", false, ""},                {"1234", true, "1,234"},
      {"12345", true, "12,345"},       {"100000", true, "1,00,000"},  {"1000000", true, "10,00,000"},
      {"123456789", true, "12,34,56,789"}, {"1000", false, "1,000"}, {"100000", false, "100,000"},
  };
  for (auto [digits, indian, want] : cases) EXPECT_EQ(group_digits(digits, ",", indian), want) << digits << indian;
  // These separators take three bytes each in UTF-8, so this fails if a separator is handled as a
  // single char.
  EXPECT_EQ(group_digits("1234567", nnbsp, false), "1" + nnbsp + "234" + nnbsp + "567");
  EXPECT_EQ(group_digits("1234", rsq, false), "1" + rsq + "234");
}


// The number of decimals follows the currency and the separators follow the locale: KWD shows
// three decimals and JPY none under the same en-US format. "usd" finds its row despite the case,
// while "xyz" finds none and is printed as its own symbol with two decimals. The minus sign comes
// before the symbol, and both ends of int64_t must print in full.
TEST(FormatMoney, CurrencyDecimalsSymbolsAndSeparators) {
  struct Case { int64_t amount; const char* currency; const char* locale; std::string want; };
  // The rows join the named separators at run time, so `want` is a std::string and the table is
  // const, not constexpr.
  const Case cases[] = {
      {123456, "USD", "en-US", "$1,234.56"},
      {-123456, "USD", "en-US", "-$1,234.56"},
      {-123456, "EUR", "de-DE", "-1.234,56" + nbsp + "€"},
      {12345678, "INR", "en-IN", "₹1,23,456.78"},
      {1234567, "JPY", "en-US", "¥1,234,567"},
      {1234, "KWD", "en-US", "KD1.234"},
      {5, "usd", "en-US", "$0.05"},
      {100, "xyz", "en-US", "xyz1.00"},
      {123456, "CHF", "de-CH", "CHF" + nbsp + "1" + rsq + "234.56"},
      {123456, "EUR", "fr-FR", "1" + nnbsp + "234,56" + nbsp + "€"},
      {123456, "EUR", "es-ES", "1.234,56" + nbsp + "€"},
      {123456, "KES", "en-KE", "KSh" + nbsp + "1,234.56"},
      {123456, "BRL", "pt-BR", "R$" + nbsp + "1.234,56"},
      {123456789, "ZAR", "en-ZA", "R1 234 567.89"},
      {0, "USD", "en-US", "$0.00"},
      {0, "JPY", "en-US", "¥0"},
      {-1, "USD", "en-US", "-$0.01"},
      {-5, "KWD", "en-US", "-KD0.005"},
      {99, "ISK", "de-DE", "99" + nbsp + "kr"},
      {123456, "", "en-US", "1,234.56"},
      {INT64_MAX, "USD", "en-US", "$92,233,720,368,547,758.07"},
      {INT64_MIN, "USD", "en-US", "-$92,233,720,368,547,758.08"},
      {INT64_MIN, "JPY", "en-IN", "-¥92,23,37,20,36,85,47,75,808"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_money(c.amount, c.currency, number_format_of_locale(find_locale(c.locale))), c.want)
        << c.amount << " " << c.currency << " " << c.locale;
}

TEST(FormatDecimal, RoundsHalfToEvenDropsZerosAndGroups) {
  struct Case { const char* value; const char* locale; unsigned places; const char* want; };
  constexpr Case cases[] = {
      {"2.500", "en-US", 4, "2.5"},
      {"1234.56785", "de-DE", 4, "1.234,5678"},
      {"1234.56795", "de-DE", 4, "1.234,568"},
      {"0.00015", "en-US", 4, "0.0002"},
      {"0.00025", "en-US", 4, "0.0002"},
      {"-0.00004", "en-US", 4, "0"},
      {"-0.00005", "en-US", 4, "0"},
      {"-0.00006", "en-US", 4, "-0.0001"},
      {"abc", "en-US", 4, "0"},
      {" 2.5", "en-US", 4, "0"},
      {"", "en-US", 4, "0"},
      {"1,5", "en-US", 4, "0"},
      {"1000000", "en-IN", 2, "10,00,000"},
      {"2.345", "en-US", 2, "2.34"},
      {"2.355", "en-US", 2, "2.36"},
      {"3.000", "en-US", 4, "3"},
      {"100", "en-US", 4, "100"},
      {"-1234.5", "fr-FR", 4, "-1\u202F234,5"},
      {"1.5e3", "en-US", 4, "1,500"},
      {"+.5", "en-US", 4, "0.5"},
      {"2.5", "en-US", 0, "2"},
      {"3.5", "en-US", 0, "4"},
      {"-0", "en-US", 2, "0"},
      {"79228162514264337593543950335", "en-US", 2, "79,228,162,514,264,337,593,543,950,335"},
  };
  for (auto [value, locale, places, want] : cases)
    EXPECT_EQ(format_decimal(value, number_format_of_locale(find_locale(locale)), places), want)
        << '"' << value << "\" " << locale << " " << places;
}

}  // namespace
}  // namespace tally::core
