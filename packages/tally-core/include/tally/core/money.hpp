// Money: whole numbers of a currency's minor unit, the built-in currency table, conversions
// between exact decimals and minor units, the lenient number reader and largest-remainder splits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tally/core/decimal.hpp"

namespace tally::core {

struct Currency {
  std::string_view code;    // ISO 4217, upper case
  std::string_view symbol;  // UTF-8; shared by several rows at times, so never an identifier
  std::string_view name;    // English name
  std::uint32_t exponent;   // decimals of the major unit
};

// In the order the reference data lists them.
inline constexpr std::array<Currency, 68> currency_table{{
    Currency{"USD", "$", "US Dollar", 2},
    Currency{"EUR", "€", "Euro", 2},
    Currency{"GBP", "£", "British Pound", 2},
    Currency{"CAD", "CA$", "Canadian Dollar", 2},
    Currency{"AUD", "A$", "Australian Dollar", 2},
    Currency{"NZD", "NZ$", "New Zealand Dollar", 2},
    Currency{"CHF", "CHF", "Swiss Franc", 2},
    Currency{"SEK", "kr", "Swedish Krona", 2},
    Currency{"NOK", "kr", "Norwegian Krone", 2},
    Currency{"DKK", "kr.", "Danish Krone", 2},
    Currency{"PLN", "zł", "Polish Złoty", 2},
    Currency{"CZK", "Kč", "Czech Koruna", 2},
    Currency{"HUF", "Ft", "Hungarian Forint", 2},
    Currency{"RON", "lei", "Romanian Leu", 2},
    Currency{"BGN", "лв", "Bulgarian Lev", 2},
    Currency{"ISK", "kr", "Icelandic Króna", 0},
    Currency{"TRY", "₺", "Turkish Lira", 2},
    Currency{"ZAR", "R", "South African Rand", 2},
    Currency{"NGN", "₦", "Nigerian Naira", 2},
    Currency{"KES", "KSh", "Kenyan Shilling", 2},
    Currency{"GHS", "GH₵", "Ghanaian Cedi", 2},
    Currency{"UGX", "USh", "Ugandan Shilling", 0},
    Currency{"TZS", "TSh", "Tanzanian Shilling", 2},
    Currency{"RWF", "FRw", "Rwandan Franc", 0},
    Currency{"ZMW", "ZK", "Zambian Kwacha", 2},
    Currency{"BWP", "P", "Botswana Pula", 2},
    Currency{"NAD", "N$", "Namibian Dollar", 2},
    Currency{"MUR", "Rs", "Mauritian Rupee", 2},
    Currency{"EGP", "E£", "Egyptian Pound", 2},
    Currency{"MAD", "DH", "Moroccan Dirham", 2},
    Currency{"XOF", "CFA", "West African CFA Franc", 0},
    Currency{"XAF", "FCFA", "Central African CFA Franc", 0},
    Currency{"INR", "₹", "Indian Rupee", 2},
    Currency{"PKR", "Rs", "Pakistani Rupee", 2},
    Currency{"BDT", "৳", "Bangladeshi Taka", 2},
    Currency{"LKR", "Rs", "Sri Lankan Rupee", 2},
    Currency{"NPR", "Rs", "Nepalese Rupee", 2},
    Currency{"SGD", "S$", "Singapore Dollar", 2},
    Currency{"MYR", "RM", "Malaysian Ringgit", 2},
    Currency{"PHP", "₱", "Philippine Peso", 2},
    Currency{"IDR", "Rp", "Indonesian Rupiah", 2},
    Currency{"THB", "฿", "Thai Baht", 2},
    Currency{"VND", "₫", "Vietnamese Dong", 0},
    Currency{"HKD", "HK$", "Hong Kong Dollar", 2},
    Currency{"JPY", "¥", "Japanese Yen", 0},
    Currency{"KRW", "₩", "South Korean Won", 0},
    Currency{"CNY", "¥", "Chinese Yuan", 2},
    Currency{"TWD", "NT$", "New Taiwan Dollar", 2},
    Currency{"AED", "AED", "UAE Dirham", 2},
    Currency{"SAR", "SAR", "Saudi Riyal", 2},
    Currency{"QAR", "QAR", "Qatari Riyal", 2},
    Currency{"KWD", "KD", "Kuwaiti Dinar", 3},
    Currency{"BHD", "BD", "Bahraini Dinar", 3},
    Currency{"OMR", "OMR", "Omani Rial", 3},
    Currency{"JOD", "JD", "Jordanian Dinar", 3},
    Currency{"ILS", "₪", "Israeli New Shekel", 2},
    Currency{"BRL", "R$", "Brazilian Real", 2},
    Currency{"MXN", "MX$", "Mexican Peso", 2},
    Currency{"ARS", "AR$", "Argentine Peso", 2},
    Currency{"CLP", "CL$", "Chilean Peso", 0},
    Currency{"COP", "CO$", "Colombian Peso", 2},
    Currency{"PEN", "S/", "Peruvian Sol", 2},
    Currency{"UYU", "$U", "Uruguayan Peso", 2},
    Currency{"JMD", "J$", "Jamaican Dollar", 2},
    Currency{"TTD", "TT$", "Trinidad and Tobago Dollar", 2},
    Currency{"BBD", "Bds$", "Barbadian Dollar", 2},
    Currency{"BSD", "B$", "Bahamian Dollar", 2},
    Currency{"FJD", "FJ$", "Fijian Dollar", 2},
}};

// The first row whose code equals `code`, ASCII letters compared without case; nothing is trimmed.
// nullptr when no row matches.
const Currency* find_currency(std::string_view code);

// The row's exponent, or 2 for a code without a row.
std::uint32_t currency_exponent(std::string_view code);

// Rounds half away from zero to `exponent` decimals and counts minor units (1.005 at 2 gives 101).
// An amount outside the signed 64-bit range gives 0; never fails.
std::int64_t to_minor_units(const Decimal& value, std::uint32_t exponent);

// As to_minor_units, but none when the amount leaves the signed 64-bit range, for callers that
// must not mistake a huge amount for 0.
std::optional<std::int64_t> try_to_minor_units(const Decimal& value, std::uint32_t exponent);

// amount / 10^exponent with scale `exponent`; exact for every 64-bit amount (INT64_MIN included).
Decimal from_minor_units(std::int64_t amount, std::uint32_t exponent);

// Keeps only "0"-"9", "-" and "." of the text and reads the rest strictly; 0 when that fails.
// "1,234.50" gives 1234.50 and "1.234,56" gives 1.23456: a comma is never a decimal mark here.
Decimal parse_decimal_lenient(std::string_view text);

// As parse_decimal_lenient, but none when the kept digits are too large for the decimal type,
// for callers that store what was typed and must not turn a huge amount into 0.
std::optional<Decimal> try_parse_decimal_lenient(std::string_view text);

// One share per weight, in proportion to the weights (below 0 counting as 0), adding up to `total`
// exactly; the leftover units go to the largest remainders, the earlier index first on ties. When
// no weight is above 0 the whole total falls on the first share. 128-bit arithmetic throughout.
std::vector<std::int64_t> allocate_largest_remainder(std::int64_t total,
                                                     std::span<const std::int64_t> weights);

}  // namespace tally::core
