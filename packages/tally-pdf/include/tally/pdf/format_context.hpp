// The formatting state of one render (number format, date pattern, label language, currency and
// the resolved labels) and the texts made with it: money from minor units or from decimal text,
// dates, plain decimals and tax labels. Pure; nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tally/books/party_view.hpp"
#include "tally/core/labels.hpp"
#include "tally/core/locale.hpp"
#include "tally/pdf/theme_config.hpp"

namespace tally::pdf {

struct FormatContext {
  core::NumberFormat number_format;
  std::string date_pattern;      // for format_date
  std::string label_language;    // selects the labels' language and the month names
  std::string currency_code;     // as the caller passed it
  core::LabelMap resolved_labels;

  // The label under `key`, or the key itself when no layer has it.
  std::string label(std::string_view key) const { return core::label_text(resolved_labels, key); }
  // An amount in minor units of the render's currency.
  std::string money(std::int64_t amount) const;
  // A stored "YYYY-MM-DD" text in the render's date pattern and language; any other text as it is.
  std::string date(std::string_view stored) const;
};

// The number format and date pattern come from the business (`locale`, default "en-US";
// `date_format`, default the locale's pattern). The labels are English, then `language`, then
// each of the design's overrides that is not blank, kept exactly as typed; an override may add
// a key the table lacks. `language` is one of the five label languages (find_locale's lang).
FormatContext build_format_context(const books::BusinessView& business, std::string_view language,
                                   std::string_view currency_code, const ThemeConfig& config);

// An exact decimal text without trailing fraction zeros: "20.000" gives "20", "-0.0" gives "0".
// A text that does not parse comes back unchanged ("abc" stays "abc"). Nothing is trimmed.
std::string plain_decimal(std::string_view text);

// "VAT (20%)" from "VAT" and "20.000"; a name that already holds "%" is returned unchanged.
std::string tax_label(std::string_view name, std::string_view rate);

// Money from a decimal text that may carry more decimals than the currency (unit prices, amount
// discounts): rounded half to even to four places, trailing zeros dropped, padded to the
// currency's decimals, then grouped and placed with the symbol as format_money does. A text that
// does not parse counts as 0. Exact throughout; "2.00025" in USD gives "$2.0002".
std::string format_money_text(const FormatContext& context, std::string_view decimal_text);

}  // namespace tally::pdf
