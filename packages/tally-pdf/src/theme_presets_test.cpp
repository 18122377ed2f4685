/*
 * Fixes the order and some contents of the preset table, and checks that the default ThemeConfig
 * agrees with its first entry. The defaults and the table are compared field by field, so a change
 * to the classic colours or fonts has to be made in both.
 */
#include "tally/pdf/theme_config.hpp"
#include "tally/pdf/theme_presets.hpp"

#include <gtest/gtest.h>

namespace tally::pdf {
namespace {

TEST(ThemePresets, TableShape) {
  // Stops the test on a wrong size, since the indexes up to 7 below would otherwise read past the
  // end of a shorter table.
  ASSERT_EQ(std::size(theme_presets), 8u);
  constexpr const char* ids[] = {"classic", "modern", "minimal", "bold", "elegant", "corporate", "compact", "creative"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(theme_presets[i].id, ids[i]);
  EXPECT_EQ(theme_presets[4].font, "IBM Plex Serif");
  EXPECT_EQ(theme_presets[1].heading_font, "Poppins");
  EXPECT_EQ(theme_presets[6].description, "Dense layout that fits long item lists on fewer pages.");
  EXPECT_EQ(theme_presets[7].accent, "#f59e0b");
}

TEST(ThemeConfig, DefaultsAreTheClassicPreset) {
  ThemeConfig d = default_theme_config();
  // Relies on classic being at index 0, which the test above checks.
  const ThemePreset& classic = theme_presets[0];
  EXPECT_EQ(d.theme, classic.id);
  EXPECT_EQ(d.primary, classic.primary);
  EXPECT_EQ(d.accent, classic.accent);
  EXPECT_EQ(d.font, classic.font);
  EXPECT_EQ(d.heading_font, classic.heading_font);
  EXPECT_EQ(d.text_color, "#1f2937");
  EXPECT_EQ(d.size, 10.0);
  EXPECT_EQ(d.logo_height, 16.0);
  EXPECT_EQ(d.paper, "a4");
  EXPECT_EQ(d.margin, "normal");
  EXPECT_EQ(d.tax_column, "auto");
  // show_unit is the one switch that starts off.
  EXPECT_FALSE(d.show_unit);
  // The switches are joined into one check, so a failure does not say which of them is off.
  EXPECT_TRUE(d.show_logo && d.show_shipping && d.show_item_description && d.show_payment_details &&
              d.show_status_stamp && d.show_page_numbers && d.show_amount_due_meta);
  EXPECT_TRUE(d.labels.empty());
}

}  // namespace
}  // namespace tally::pdf
