// Locale look-up and date formatting. Month names and the short-name rule are fixed texts so
// that a document prints the same on every computer.
#include "tally/core/locale.hpp"

#include <array>

#include "tally/core/decimal.hpp"
#include "tally/core/money.hpp"

namespace tally::core {
namespace {

using MonthNames = std::array<std::string_view, 12>;

// In all five lists the index is the month minus one. The names are UTF-8, so a length in bytes
// can exceed the number of letters: "março" has five letters in six bytes.
constexpr MonthNames month_names_en = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr MonthNames month_names_es = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                       "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
constexpr MonthNames month_names_pt = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                                       "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
constexpr MonthNames month_names_fr = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                       "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
constexpr MonthNames month_names_de = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                       "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

// Unlike std::tolower, this does not depend on the C locale, and bytes of multi-byte characters
// pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length check comes first because the loop indexes b by the size of a.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Byte length of the UTF-8 character starting at `pos`; a stray byte counts as one character.
size_t char_length(std::string_view s, size_t pos) {
  // The top bits of the first byte give the length: 110 means two bytes, 1110 three and 11110
  // four. `pos` must be inside `s`. The result is at least 1, so loops that step by it always end.
  const auto b = static_cast<unsigned char>(s[pos]);
  const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A character cut off by the end of the text counts as one byte, so `pos` plus the result never
  // passes the end.
  if (pos + len > s.size()) return 1;
  for (size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 1;
  return len;
}

// The width is a minimum, not a limit: 5 at width 2 gives 05, while 2025 at width 2 stays 2025.
void append_padded(std::string& out, unsigned value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Names of up to four characters stay whole ("mayo", "June"); longer ones are cut to three, with a
// point except in English and German, so "juillet" gives "jui.".
std::string short_month_name(std::string_view lang, unsigned month) {
  // "März" has four characters and would be returned whole by the rule below, so it is handled
  // first.
  if (lang == "de" && month == 3) return "Mär";
  const std::string_view full = month_name(lang, month);
  size_t chars = 0, cut = 0;  // cut: byte length of the first three characters
  // `chars` counts characters and `pos` bytes. In "février" the third character ends at byte 4, so
  // cut is 4 and the name is not split inside the é.
  for (size_t pos = 0; pos < full.size(); ++chars) {
    pos += char_length(full, pos);
    if (chars + 1 == 3) cut = pos;
  }
  // The empty name of a month outside 1 to 12 leaves here too, so it does not turn into a lone
  // point.
  if (chars <= 4) return std::string(full);
  std::string out(full.substr(0, cut));
  if (lang != "en" && lang != "de") out += '.';
  return out;
}

}  // namespace

// The full code is tried on every row before the language alone, so "de-CH" gets its own row
// although another German row may come earlier. In the second pass the first row of a language
// wins, which makes the row order of locale_table matter. The look-up cannot fail: the first row
// of the table is the last resort.
const Locale& find_locale(std::string_view code) {
  for (const Locale& row : locale_table)
    if (equals_ignoring_ascii_case(row.code, code)) return row;
  // Without a separator find_first_of gives npos, and substr then takes the whole code. An
  // underscore is understood only here, so "EN_GB" matches no hyphenated code and gets the first
  // English row.
  const std::string_view prefix = code.substr(0, code.find_first_of("-_"));
  for (const Locale& row : locale_table)
    if (equals_ignoring_ascii_case(row.lang, prefix)) return row;
  return locale_table[0];
}

NumberFormat number_format_of_locale(const Locale& locale) {
  return NumberFormat{.decimal = std::string(locale.decimal),
                      .group = std::string(locale.group),
                      .indian = locale.indian,
                      .symbol_before = locale.symbol_before,
                      .symbol_space = locale.symbol_space};
}

// `lang` is compared exactly, so "DE" or "en-US" gives English names; pass the bare lower-case
// language.
std::string_view month_name(std::string_view lang, unsigned month) {
  const MonthNames& names = lang == "es"   ? month_names_es
                            : lang == "pt" ? month_names_pt
                            : lang == "fr" ? month_names_fr
                            : lang == "de" ? month_names_de
                                           : month_names_en;
  // The range is checked before subtracting, since month 0 would wrap to a huge index.
  return month >= 1 && month <= 12 ? names[month - 1] : std::string_view{};
}

// The pattern is read in runs of one repeated character: the letter picks the field and the length
// of the run its form. There is no quoting, so a capital D, M or Y within ordinary words is
// replaced as well.
std::string format_date(CivilDate date, std::string_view pattern, std::string_view lang) {
  // Only this exact pattern gets the "de" wording; one extra space at its end sends it through the
  // general loop, which adds no words.
  if ((lang == "es" || lang == "pt") && pattern == "D MMMM YYYY")
    return std::to_string(date.day) + " de " + std::string(month_name(lang, date.month)) + " de " +
           std::to_string(date.year);

  std::string out;
  for (size_t pos = 0; pos < pattern.size();) {
    const size_t len = char_length(pattern, pos);
    const std::string_view ch = pattern.substr(pos, len);
    size_t run = 1, end = pos + len;
    // The length is checked again so that a run never takes part of a character: in the bytes C3
    // C3 A9 the first C3 is stray, but the second begins a two-byte character and must not join
    // it.
    while (end + len <= pattern.size() && pattern.substr(end, len) == ch && char_length(pattern, end) == len) {
      ++run;
      end += len;
    }
    const auto year = static_cast<unsigned>(date.year);
    if (ch == "D") {
      append_padded(out, date.day, run == 1 ? 1 : 2);
    } else if (ch == "M") {
      if (run <= 2) append_padded(out, date.month, run);
      else if (run == 3) out += short_month_name(lang, date.month);
      else out += month_name(lang, date.month);
    } else if (ch == "Y") {
      // One to three Y give the last two digits, so 2007 becomes 07; four or more give the whole
      // year with at least four digits, so year 42 becomes 0042.
      if (run <= 3) append_padded(out, year % 100, 2);
      else append_padded(out, year, 4);
    } else {
      out.append(pattern.substr(pos, end - pos));
    }
    pos = end;
  }
  return out;
}

std::string group_digits(std::string_view digits, std::string_view separator, bool indian) {
  // Counted in characters, not bytes, so any text that reaches here groups the same way.
  size_t remaining = 0;
  for (size_t pos = 0; pos < digits.size(); pos += char_length(digits, pos)) ++remaining;
  std::string out;
  // Groups have at least two digits, so half the character count is enough room for the
  // separators.
  out.reserve(digits.size() + remaining / 2 * separator.size());
  for (size_t pos = 0; pos < digits.size();) {
    const size_t len = char_length(digits, pos);
    out.append(digits.substr(pos, len));
    pos += len;
    const size_t rest = --remaining;
    // Without this stop, a rest of 0 would count as a multiple of 3 and leave a separator at the
    // end.
    if (rest == 0) break;
    // `rest` is the number of digits still to come. Indian grouping splits at 3 and then at each
    // higher odd number: 1234567 splits at 5 and 3, giving 12,34,567, where Western grouping
    // splits at 6 and 3.
    const bool split = indian ? rest == 3 || (rest > 3 && rest % 2 == 1) : rest % 3 == 0;
    if (split) out.append(separator);
  }
  return out;
}

// `amount` counts the currency's smallest unit, so the row's exponent decides where the decimal
// sign goes. An unknown currency gets two decimals and its own text as the symbol.
std::string format_money(int64_t amount, std::string_view currency, const NumberFormat& format) {
  const Currency* row = find_currency(currency);
  const uint32_t exponent = row ? row->exponent : 2;
  // The magnitude in unsigned arithmetic: -INT64_MIN does not fit in int64_t.
  const bool negative = amount < 0;
  // INT64_MIN becomes 2^63 when cast, and 0 - 2^63 modulo 2^64 is again 2^63, the right magnitude.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  uint64_t unit = 1;
  for (uint32_t i = 0; i < exponent; ++i) unit *= 10;

  std::string number = group_digits(std::to_string(magnitude / unit), format.group, format.indian);
  if (exponent != 0) {
    const std::string fraction = std::to_string(magnitude % unit);
    number += format.decimal;
    // Restores the zeros that to_string drops: an amount of 5 with exponent 2 has the fraction "5"
    // and needs one zero for 0.05. The remainder is below `unit`, so it has at most `exponent`
    // digits and the subtraction cannot wrap.
    number.append(exponent - fraction.size(), '0');
    number += fraction;
  }

  const std::string_view symbol = row ? row->symbol : currency;
  const std::string_view space = format.symbol_space ? "\u00A0" : "";
  std::string out = negative ? "-" : "";
  if (format.symbol_before) {
    out.append(symbol).append(space).append(number);
  } else {
    out.append(number).append(space).append(symbol);
  }
  return out;
}

// Text that does not parse is shown as zero. Rounding comes before the zeros are dropped, because
// it can create new ones: 1234.56795 at 4 places becomes 1234.5680 and is then shown with the
// fraction 568.
std::string format_decimal(std::string_view value, const NumberFormat& format, unsigned places) {
  const Decimal rounded = Decimal::parse(value).value_or(Decimal{}).round_half_even(places);
  std::string text = rounded.abs().to_string();
  std::string fraction;
  if (const size_t point = text.find('.'); point != std::string::npos) {
    fraction = text.substr(point + 1);
    text.resize(point);
    // For a fraction of zeros only, the search gives npos, and npos + 1 wraps to 0, so the whole
    // fraction is erased and no decimal sign is written.
    fraction.erase(fraction.find_last_not_of('0') + 1);
  }
  // The sign is taken from the rounded value, so -0.00004 at 4 places shows as 0. It is added
  // after grouping, since group_digits would count a minus as a digit.
  std::string out = rounded.is_negative() && !rounded.is_zero() ? "-" : "";
  out += group_digits(text, format.group, format.indian);
  if (!fraction.empty()) out.append(format.decimal).append(fraction);
  return out;
}

}  // namespace tally::core
