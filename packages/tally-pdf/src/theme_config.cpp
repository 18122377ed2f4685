// The default design, its decoders and writer, and the colour rule.
#include "tally/pdf/theme_config.hpp"

namespace tally::pdf {

ThemeConfig default_theme_config() { return ThemeConfig{}; }

[[nodiscard]] records::Read<ThemeConfig> theme_config_from_value(const nlohmann::json& value) {
  return records::read_record<ThemeConfig>(value);
}

[[nodiscard]] records::Read<ThemeConfig> theme_config_from_arg(const nlohmann::json& value) {
  return theme_config_from_value(value);
}

[[nodiscard]] records::Read<std::map<std::string, std::string>> theme_labels_from_value(const nlohmann::json& value) {
  return records::Kind<std::map<std::string, std::string>>::read(value);
}

std::string theme_config_to_json(const ThemeConfig& config) { return records::to_compact_json(config); }

namespace {
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

std::string sanitize_color(std::string_view value, std::string_view fallback) {
  // Byte length first: a multi-byte letter makes the text longer than 7 and so never passes.
  if (value.size() != 7 || value[0] != '#') return std::string(fallback);
  for (char c : value.substr(1))
    if (!is_hex_digit(c)) return std::string(fallback);
  return std::string(value);
}

}  // namespace tally::pdf
