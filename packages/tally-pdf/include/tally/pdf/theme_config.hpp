// ThemeConfig: the PDF design of a business (layout, colours, fonts, size, paper, switches, labels),
// stored as the business setting "theme"; its decoders, its compact writer and the colour rule.
//
// The record keeps whatever was decoded: a colour "red", a size of 50 or an unknown theme id stay
// as they are. Only the copy that the engine compiles is normalised (normalized_theme_config,
// engine.hpp), so a stored setting is never rewritten behind the user's back.
//
// Decoding failures, first one only, in the reading engine's words (tally/records/records.hpp):
//   "invalid type: null, expected struct ThemeConfig"       the whole value is not an object/array
//   "invalid length 21, expected fewer elements in array"   array form longer than the 20 fields
//   "invalid type: string \"11\", expected f64"             size, logo_height
//   "invalid type: integer `1`, expected a boolean"         the show_ switches
//   "invalid type: null, expected a string"                 the text fields and every label
//   "invalid type: sequence, expected a map"                labels
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"

namespace tally::pdf {

// Members in declaration order; that order is the order of the JSON writer and of the array form.
// The initialisers are the defaults: an absent member keeps them.
struct ThemeConfig {
  std::string theme = "classic";
  std::string primary = "#1e40af";
  std::string accent = "#0ea5e9";
  std::string text_color = "#1f2937";
  std::string font = "Inter";
  std::string heading_font = "Inter";
  double size = 10.0;  // points; a typographic size, not money
  std::string paper = "a4";
  std::string margin = "normal";
  double logo_height = 16.0;  // millimetres
  bool show_logo = true;
  bool show_shipping = true;
  bool show_item_description = true;
  std::string tax_column = "auto";
  bool show_unit = false;
  bool show_payment_details = true;
  bool show_status_stamp = true;
  bool show_page_numbers = true;
  bool show_amount_due_meta = true;
  std::map<std::string, std::string> labels;  // label key -> the business's own wording

  static constexpr std::string_view record_name = "ThemeConfig";
  static constexpr auto fields() {
    using records::field;
    return std::tuple{field("theme", &ThemeConfig::theme),
                      field("primary", &ThemeConfig::primary),
                      field("accent", &ThemeConfig::accent),
                      field("text_color", &ThemeConfig::text_color),
                      field("font", &ThemeConfig::font),
                      field("heading_font", &ThemeConfig::heading_font),
                      field("size", &ThemeConfig::size),
                      field("paper", &ThemeConfig::paper),
                      field("margin", &ThemeConfig::margin),
                      field("logo_height", &ThemeConfig::logo_height),
                      field("show_logo", &ThemeConfig::show_logo),
                      field("show_shipping", &ThemeConfig::show_shipping),
                      field("show_item_description", &ThemeConfig::show_item_description),
                      field("tax_column", &ThemeConfig::tax_column),
                      field("show_unit", &ThemeConfig::show_unit),
                      field("show_payment_details", &ThemeConfig::show_payment_details),
                      field("show_status_stamp", &ThemeConfig::show_status_stamp),
                      field("show_page_numbers", &ThemeConfig::show_page_numbers),
                      field("show_amount_due_meta", &ThemeConfig::show_amount_due_meta),
                      field("labels", &ThemeConfig::labels)};
  }
  bool operator==(const ThemeConfig&) const = default;
};

ThemeConfig default_theme_config();

// The stored setting: an object (absent members at their defaults, unknown keys ignored) or the
// positional array form. Any wrong-typed member fails the whole value; null never means default.
[[nodiscard]] records::Read<ThemeConfig> theme_config_from_value(const nlohmann::json& value);
// The same rules and texts for the `config` argument of a command.
[[nodiscard]] records::Read<ThemeConfig> theme_config_from_arg(const nlohmann::json& value);
// The `labels` member alone: an object of strings.
[[nodiscard]] records::Read<std::map<std::string, std::string>> theme_labels_from_value(const nlohmann::json& value);

// One JSON object without whitespace, the twenty members in field order, labels in byte order.
std::string theme_config_to_json(const ThemeConfig& config);

// `value` when it is "#" and six hexadecimal digits (either case, kept), otherwise `fallback`.
std::string sanitize_color(std::string_view value, std::string_view fallback);

}  // namespace tally::pdf
