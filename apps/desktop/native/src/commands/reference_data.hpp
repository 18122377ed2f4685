// The static catalogue the page loads once at start: currencies, locales, date formats, document
// languages, country presets, themes, fonts, payment methods, mail presets and the default design.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tally::app {

struct DocumentLanguage {
  std::string_view code;
  std::string_view name;
};

// Tokens as the date formatting of the locale tables reads them.
inline constexpr std::string_view date_formats[] = {
    "MMM D, YYYY", "D MMM YYYY", "DD MMM YYYY", "D MMMM YYYY", "MM/DD/YYYY",
    "DD/MM/YYYY",  "DD.MM.YYYY", "DD-MM-YYYY",  "YYYY-MM-DD",
};

inline constexpr DocumentLanguage document_languages[] = {
    {"en", "English"}, {"es", "Espa\u00f1ol"}, {"pt", "Portugu\u00eas"}, {"fr", "Fran\u00e7ais"}, {"de", "Deutsch"},
};

// The families compiled into the PDF engine.
inline constexpr std::string_view pdf_fonts[] = {
    "Inter", "Poppins", "Lato", "Noto Sans", "IBM Plex Serif", "Noto Serif",
};

// Identifiers; the screens show them through their own translation keys.
inline constexpr std::string_view payment_methods[] = {
    "bank_transfer", "card", "cash", "cheque", "paypal", "stripe", "mobile_money", "pix", "other",
};

// Built from the tables on every call; reads no file and no database and cannot fail.
nlohmann::json build_reference_data();

}  // namespace tally::app
