// The formatting context of one render and the texts made with it.
#include "tally/pdf/format_context.hpp"

#include "tally/core/date.hpp"
#include "tally/core/decimal.hpp"
#include "tally/core/money.hpp"
#include "tally/core/text.hpp"

namespace tally::pdf {
namespace {

// Plain digits of an exact value without its sign, split at the point; the fraction keeps its
// trailing zeros for the caller to decide on.
struct Digits {
  std::string integer;
  // Empty when the value has no point.
  std::string fraction;
};

// The sign is lost here, so callers ask the value itself with is_negative.
Digits split_digits(const core::Decimal& value) {
  std::string text = value.abs().to_string();
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return {std::move(text), {}};
  return {text.substr(0, point), text.substr(point + 1)};
}

// "500" becomes "5". For "000" or an empty string the search gives npos, and npos + 1 wraps to 0,
// so the whole string is erased.
void drop_trailing_zeros(std::string& fraction) { fraction.erase(fraction.find_last_not_of('0') + 1); }

}  // namespace

// The amount counts the currency's smallest unit: 123456 in EUR is 1234.56.
std::string FormatContext::money(std::int64_t amount) const {
  return core::format_money(amount, currency_code, number_format);
}

// Text that does not parse as a date comes back unchanged. The pattern comes from the business,
// the month names from the label language.
std::string FormatContext::date(std::string_view stored) const {
  if (const auto parsed = core::CivilDate::parse(stored)) return core::format_date(*parsed, date_pattern, label_language);
  return std::string(stored);
}

// The business's locale decides numbers and the default date pattern, while language decides only
// labels and month names, so a German invoice can keep US number formatting.
FormatContext build_format_context(const books::BusinessView& business, std::string_view language,
                                   std::string_view currency_code, const ThemeConfig& config) {
  const core::Locale& locale = core::find_locale(business.locale ? std::string_view(*business.locale) : "en-US");
  const core::LabelMap overrides(config.labels.begin(), config.labels.end());
  return FormatContext{
      .number_format = core::number_format_of_locale(locale),
      .date_pattern = business.date_format ? *business.date_format : std::string(locale.date_format),
      .label_language = std::string(language),
      .currency_code = std::string(currency_code),
      .resolved_labels = core::resolve_labels(language, overrides),
  };
}

// No rounding and no grouping: "7.50" gives "7.5", and unreadable text is returned as it came.
std::string plain_decimal(std::string_view text) {
  const auto value = core::Decimal::parse(text);
  if (!value) return std::string(text);
  auto [integer, fraction] = split_digits(*value);
  drop_trailing_zeros(fraction);
  // A zero is never negative, so "-0.0" comes out as "0".
  std::string out = value->is_negative() ? "-" : "";
  out += integer;
  if (!fraction.empty()) out.append(".").append(fraction);
  return out;
}

std::string tax_label(std::string_view name, std::string_view rate) {
  // A percent sign anywhere in the name means it already states a rate, so "VAT 20%" does not
  // become "VAT 20% (20%)".
  if (name.find('%') != std::string_view::npos) return std::string(name);
  return std::string(name) + " (" + plain_decimal(rate) + "%)";
}

std::string format_money_text(const FormatContext& context, std::string_view decimal_text) {
  const core::Currency* currency = core::find_currency(context.currency_code);
  const std::uint32_t exponent = currency ? currency->exponent : 2;
  // Unreadable text counts as zero. Rounding comes before the sign is read, so "-0.00001" prints
  // as "$0.00" without a minus; a tie goes to the even digit, 2.00025 to 2.0002.
  const core::Decimal value =
      core::Decimal::parse(core::trim(decimal_text)).value_or(core::Decimal{}).round_half_even(4);

  auto [integer, fraction] = split_digits(value);
  drop_trailing_zeros(fraction);
  // The currency's exponent is a minimum, not a limit: in USD "5" is padded to "50" while "125"
  // stays, and 1500.5 in JPY keeps its "5".
  if (fraction.size() < exponent) fraction.append(exponent - fraction.size(), '0');

  const core::NumberFormat& format = context.number_format;
  std::string number = core::group_digits(integer, format.group, format.indian);
  if (!fraction.empty()) number.append(format.decimal).append(fraction);

  const std::string_view symbol = currency ? currency->symbol : std::string_view(context.currency_code);
  // A no-break space, so a line break cannot part the symbol from the number.
  const std::string_view gap = format.symbol_space ? "\u00A0" : "";
  // The sign goes in before either layout, giving "-$5.00" as well as "-5,00 €".
  std::string out = value.is_negative() ? "-" : "";
  if (format.symbol_before) out.append(symbol).append(gap).append(number);
  else out.append(number).append(gap).append(symbol);
  return out;
}

}  // namespace tally::pdf
