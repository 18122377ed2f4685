// The design setting, the document theme and the business logo.
#include "tally/app/design_setting.hpp"

#include <algorithm>

#include "tally/books/settings.hpp"
#include "tally/books/stored_files.hpp"
#include "tally/pdf/theme_presets.hpp"

namespace tally::app {

pdf::ThemeConfig load_theme_config(store::Db& db, std::int64_t business_id) {
  auto stored = books::get_setting(db, business_id, "theme");
  if (!stored || !*stored) return pdf::default_theme_config();
  // One wrong member discards the whole value: a half-applied design would look like neither.
  auto config = pdf::theme_config_from_value(**stored);
  return config ? std::move(*config) : pdf::default_theme_config();
}

pdf::ThemeConfig apply_document_theme(pdf::ThemeConfig config, std::optional<std::string_view> document_theme) {
  if (!document_theme || document_theme->empty() || *document_theme == config.theme) return config;
  std::string_view id = pdf::theme_presets[0].id;
  for (const pdf::ThemePreset& preset : pdf::theme_presets)
    if (preset.id == *document_theme) id = preset.id;
  config.theme = std::string(id);
  return config;
}

std::optional<std::vector<std::uint8_t>> load_business_logo(const std::filesystem::path& data_dir,
                                                             const nlohmann::json& business) {
  if (!business.is_object()) return std::nullopt;
  const auto it = business.find("logo_path");
  if (it == business.end() || !it->is_string()) return std::nullopt;
  // A file larger than a logo may be chosen (left by an older build or another program) is left
  // out by its size: it would be read whole on every render.
  auto bytes = books::read_stored_file(data_dir, it->get_ref<const std::string&>(), books::max_logo_bytes);
  if (!bytes || !*bytes) return std::nullopt;
  return std::vector<std::uint8_t>((*bytes)->begin(), (*bytes)->end());
}

}  // namespace tally::app
