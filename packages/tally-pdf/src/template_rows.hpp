// The small objects both builders place into the template data.
#pragma once

#include <string>
#include <string_view>

#include "tally/pdf/format_context.hpp"
#include "tally/pdf/template_data.hpp"

namespace tally::pdf::detail {

// Deductions in the totals carry a real minus sign, not the hyphen of a negative amount.
inline constexpr std::string_view minus_sign = "\u2212";

// A meta row: {label, value}.
inline TemplateData label_value(std::string label, std::string value) {
  TemplateData row = TemplateData::object();
  row["label"] = std::move(label);
  row["value"] = std::move(value);
  return row;
}

// A totals or summary row: {label, value, strong}.
inline TemplateData totals_row(std::string label, std::string value, bool strong) {
  TemplateData row = label_value(std::move(label), std::move(value));
  row["strong"] = strong;
  return row;
}

// Notes, terms, payment details: {label, text}.
inline TemplateData note(std::string label, std::string_view text) {
  TemplateData object = TemplateData::object();
  object["label"] = std::move(label);
  object["text"] = text;
  return object;
}

// The words of the page counter and the heading over the sender block.
inline TemplateData page_labels(const FormatContext& context) {
  TemplateData labels = TemplateData::object();
  labels["page"] = context.label("page");
  labels["of"] = context.label("of");
  labels["from"] = context.label("from");
  return labels;
}

}  // namespace tally::pdf::detail
