// The default design; the classic preset's colours and fonts.
#include "tally/pdf/theme_config.hpp"

namespace tally::pdf {

ThemeConfig default_theme_config() {
  return ThemeConfig{
      .theme = "classic",
      .primary = "#1e40af",
      .accent = "#0ea5e9",
      .text_color = "#1f2937",
      .font = "Inter",
      .heading_font = "Inter",
      .size = 10.0,
      .paper = "a4",
      .margin = "normal",
      .logo_height = 16.0,
      .show_logo = true,
      .show_shipping = true,
      .show_item_description = true,
      .tax_column = "auto",
      .show_unit = false,
      .show_payment_details = true,
      .show_status_stamp = true,
      .show_page_numbers = true,
      .show_amount_due_meta = true,
      .labels = {},
  };
}

}  // namespace tally::pdf
