// The 25 built-in locales and the formatting of dates, money amounts and decimals for
// documents. Never asks the operating system for regional settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tally/core/date.hpp"

namespace tally::core {

struct Locale {
  std::string_view code;         // language and region joined by "-"
  std::string_view name;         // in the locale's own language
  std::string_view lang;         // en, es, pt, fr or de: month names and document labels
  std::string_view date_format;  // pattern for format_date
  std::string_view decimal;      // decimal separator
  std::string_view group;        // digit-group separator
  bool indian;                   // last three digits, then pairs
  bool symbol_before;            // currency symbol before the number
  bool symbol_space;             // U+00A0 between symbol and number
};

// In this order: the order of find_locale's scans and of the reference data; the first row is
// the fallback. The separators are written out as code points because several of them look
// alike: U+00A0 no-break space, U+202F narrow no-break space, U+2019 right single quotation mark.
inline constexpr Locale locale_table[] = {
    {"en-US", "English (United States)", "en", "MMM D, YYYY", ".", ",", false, true, false},
    {"en-GB", "English (United Kingdom)", "en", "D MMM YYYY", ".", ",", false, true, false},
    {"en-CA", "English (Canada)", "en", "MMM D, YYYY", ".", ",", false, true, false},
    {"en-AU", "English (Australia)", "en", "D MMM YYYY", ".", ",", false, true, false},
    {"en-NZ", "English (New Zealand)", "en", "D MMM YYYY", ".", ",", false, true, false},
    {"en-IE", "English (Ireland)", "en", "D MMM YYYY", ".", ",", false, true, false},
    {"en-IN", "English (India)", "en", "DD MMM YYYY", ".", ",", true, true, false},
    {"en-ZA", "English (South Africa)", "en", "DD MMM YYYY", ".", " ", false, true, false},
    {"en-NG", "English (Nigeria)", "en", "DD MMM YYYY", ".", ",", false, true, false},
    {"en-KE", "English (Kenya)", "en", "DD MMM YYYY", ".", ",", false, true, true},
    {"en-SG", "English (Singapore)", "en", "D MMM YYYY", ".", ",", false, true, false},
    {"en-PH", "English (Philippines)", "en", "MMM D, YYYY", ".", ",", false, true, false},
    {"es-ES", "Español (España)", "es", "D MMM YYYY", ",", ".", false, false, true},
    {"es-MX", "Español (México)", "es", "DD/MM/YYYY", ".", ",", false, true, false},
    {"es-AR", "Español (Argentina)", "es", "DD/MM/YYYY", ",", ".", false, true, true},
    {"es-CO", "Español (Colombia)", "es", "DD/MM/YYYY", ",", ".", false, true, true},
    {"es-CL", "Español (Chile)", "es", "DD-MM-YYYY", ",", ".", false, true, false},
    {"pt-BR", "Português (Brasil)", "pt", "DD/MM/YYYY", ",", ".", false, true, true},
    {"pt-PT", "Português (Portugal)", "pt", "DD/MM/YYYY", ",", " ", false, false, true},
    {"fr-FR", "Français (France)", "fr", "D MMMM YYYY", ",", "\u202F", false, false, true},
    {"fr-CA", "Français (Canada)", "fr", "D MMMM YYYY", ",", " ", false, false, true},
    {"fr-BE", "Français (Belgique)", "fr", "DD/MM/YYYY", ",", ".", false, false, true},
    {"de-DE", "Deutsch (Deutschland)", "de", "DD.MM.YYYY", ",", ".", false, false, true},
    {"de-AT", "Deutsch (Österreich)", "de", "DD.MM.YYYY", ",", ".", false, true, true},
    {"de-CH", "Deutsch (Schweiz)", "de", "DD.MM.YYYY", ".", "\u2019", false, true, true},
};

// The number part of a locale, as owned copies that outlive the lookup.
struct NumberFormat {
  std::string decimal = ".";
  std::string group = ",";
  bool indian = false;
  bool symbol_before = true;
  bool symbol_space = false;
};

// The row whose code equals `code` ignoring ASCII case; else the first row whose lang equals
// the code's part before its first "-" or "_"; else en-US. Never fails.
const Locale& find_locale(std::string_view code);
NumberFormat number_format_of_locale(const Locale& locale);

// Full month name (month 1 to 12); lang exactly "es", "pt", "fr" or "de" selects that language,
// anything else English.
std::string_view month_name(std::string_view lang, unsigned month);

// Writes a date with a pattern of runs: D, DD; M, MM, MMM (short name), MMMM (full name);
// Y to YYY (two-digit year), YYYY; every other character as it is.
std::string format_date(CivilDate date, std::string_view pattern, std::string_view lang);

// An amount in minor units with the currency's decimals and symbol (its code when the table
// has no row for it) and the format's separators; "-" leads the whole text when negative.
std::string format_money(int64_t amount, std::string_view currency, const NumberFormat& format);

// Inserts `separator` between digit groups: threes, or the Indian last three then pairs.
std::string group_digits(std::string_view digits, std::string_view separator, bool indian);

// An exact decimal text rounded half to even to `places`, trailing zeros dropped, grouped.
// Text that does not parse strictly formats as "0".
std::string format_decimal(std::string_view value, const NumberFormat& format, unsigned places);

}  // namespace tally::core
