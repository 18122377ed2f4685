// The eight built-in theme presets shown as cards on the design screen. The first row is the
// fallback for a document theme that names no preset.
#pragma once

#include <string_view>

namespace tally::pdf {

struct ThemePreset {
  std::string_view id;  // equals a ThemeConfig theme value and a theme template's name
  std::string_view name;
  std::string_view description;
  std::string_view primary;
  std::string_view accent;
  std::string_view font;
  std::string_view heading_font;
};

inline constexpr ThemePreset theme_presets[] = {
    {"classic", "Classic", "Timeless layout with a coloured rule and tinted table header.", "#1e40af", "#0ea5e9",
     "Inter", "Inter"},
    {"modern", "Modern", "Full-width colour band header with striped rows.", "#0f766e", "#14b8a6", "Inter",
     "Poppins"},
    {"minimal", "Minimal", "Quiet, airy and monochrome with hairline rules.", "#111827", "#6b7280", "Inter",
     "Inter"},
    {"bold", "Bold", "Big title, dark table header and a strong total.", "#dc2626", "#111827", "Poppins",
     "Poppins"},
    {"elegant", "Elegant", "Centred serif letterhead with fine double rules.", "#7c2d12", "#a16207",
     "IBM Plex Serif", "IBM Plex Serif"},
    {"corporate", "Corporate", "Structured info panel and solid header row.", "#1e3a8a", "#2563eb", "Lato", "Lato"},
    {"compact", "Compact", "Dense layout that fits long item lists on fewer pages.", "#334155", "#0284c7",
     "Noto Sans", "Noto Sans"},
    {"creative", "Creative", "Playful shapes, rounded table and a pill number badge.", "#7c3aed", "#f59e0b",
     "Poppins", "Poppins"},
};

}  // namespace tally::pdf
