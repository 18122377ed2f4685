// ThemeConfig: the PDF design of a business (layout, colours, fonts, size, paper, switches, labels),
// stored as the business setting "theme".
#pragma once

#include <map>
#include <string>

namespace tally::pdf {

// Members in declaration order; that order is the order of the JSON writer and of the array form.
struct ThemeConfig {
  std::string theme;
  std::string primary;
  std::string accent;
  std::string text_color;
  std::string font;
  std::string heading_font;
  double size;         // points; a typographic size, not money
  std::string paper;
  std::string margin;
  double logo_height;  // millimetres
  bool show_logo;
  bool show_shipping;
  bool show_item_description;
  std::string tax_column;
  bool show_unit;
  bool show_payment_details;
  bool show_status_stamp;
  bool show_page_numbers;
  bool show_amount_due_meta;
  std::map<std::string, std::string> labels;  // label key -> the business's own wording
};

ThemeConfig default_theme_config();

}  // namespace tally::pdf
