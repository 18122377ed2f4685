// What both builders place into the template data the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tally/core/text.hpp"
#include "tally/pdf/format_context.hpp"
#include "tally/pdf/template_data.hpp"

namespace tally::pdf::detail {

// The trimmed text when there is one that is not blank: how a stored text is printed.
inline std::optional<std::string> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = core::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Deductions in the totals carry a real minus sign, not the hyphen of a negative amount.
inline constexpr std::string_view minus_sign = "\u2212";

// The words of the page counter and the heading over the sender block.
inline LabelSet page_labels(const FormatContext& context) {
  return LabelSet{.page = context.label("page"), .of = context.label("of"), .from = context.label("from")};
}

}  // namespace tally::pdf::detail
