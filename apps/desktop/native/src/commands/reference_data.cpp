// build_reference_data: every built-in table as the page receives it, entries in table order,
// object keys in ascending byte order.
#include "commands/reference_data.hpp"

#include <cmath>

#include "tally/books/tax_presets.hpp"
#include "tally/core/locale.hpp"
#include "tally/core/money.hpp"
#include "tally/mail/smtp_presets.hpp"
#include "tally/pdf/theme_config.hpp"
#include "tally/pdf/theme_presets.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// Copies the built-in tables into one json object for the page. Each helper walks one table and
// returns an array with one entry per row, theme_defaults_json returns a single object, and
// build_reference_data joins them under fixed keys. Rows go out in table order because they are
// appended to arrays, while a json object sorts its own keys, so the order of the pairs in the
// braces does not matter. Nothing is kept between calls.
json text_array(std::span<const std::string_view> values) {
  // Starting from an array makes an empty table come out as []; a default json that nothing was
  // pushed to would be null.
  json out = json::array();
  for (std::string_view v : values) out.push_back(v);
  return out;
}

json currencies_json() {
  json out = json::array();
  for (const core::Currency& c : core::currency_table)
    out.push_back({{"code", c.code}, {"exponent", c.exponent}, {"name", c.name}, {"symbol", c.symbol}});
  return out;
}

json locales_json() {
  json out = json::array();
  for (const core::Locale& l : core::locale_table)
    out.push_back({{"code", l.code},
                   {"date_format", l.date_format},
                   {"decimal", l.decimal},
                   {"group", l.group},
                   {"indian", l.indian},
                   {"lang", l.lang},
                   {"name", l.name},
                   {"symbol_before", l.symbol_before},
                   {"symbol_space", l.symbol_space}});
  return out;
}

json presets_json() {
  json out = json::array();
  for (const books::TaxPreset& p : books::tax_presets) {
    // Made anew for each preset and moved into its entry below, so rates cannot run over from one
    // preset to the next, and a preset without taxes sends [].
    json taxes = json::array();
    for (const books::PresetTax& t : p.taxes) taxes.push_back({{"compound", t.compound}, {"name", t.name}, {"rate", t.rate}});
    out.push_back({{"code", p.code},
                   {"currency", p.currency},
                   {"locale", p.locale},
                   {"name", p.name},
                   {"price_mode", p.price_mode},
                   {"tax_id_label", p.tax_id_label},
                   {"taxes", std::move(taxes)}});
  }
  return out;
}

json smtp_presets_json() {
  json out = json::array();
  for (const mail::SmtpPreset& p : mail::smtp_presets)
    out.push_back({{"help", p.help}, {"host", p.host}, {"id", p.id}, {"name", p.name}, {"port", p.port},
                   {"security", p.security}});
  return out;
}

json themes_json() {
  json out = json::array();
  // The fields are named one by one: a field added to ThemePreset does not reach the page until it
  // is added here.
  for (const pdf::ThemePreset& t : pdf::theme_presets)
    out.push_back({{"accent", t.accent}, {"description", t.description}, {"font", t.font},
                   {"heading_font", t.heading_font}, {"id", t.id}, {"name", t.name}, {"primary", t.primary}});
  return out;
}

// JSON has no NaN or infinity, and a dump writes them as null. Storing null here makes the value
// in memory agree with the dumped text: 12.5 stays 12.5, NaN becomes null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json theme_defaults_json() {
  const pdf::ThemeConfig c = pdf::default_theme_config();
  // An object from the start, so a config without labels sends {} and not null.
  json labels = json::object();
  for (const auto& [key, text] : c.labels) labels[key] = text;
  return {{"theme", c.theme},
          {"primary", c.primary},
          {"accent", c.accent},
          {"text_color", c.text_color},
          {"font", c.font},
          {"heading_font", c.heading_font},
          {"size", finite_or_null(c.size)},
          {"paper", c.paper},
          {"margin", c.margin},
          {"logo_height", finite_or_null(c.logo_height)},
          {"show_logo", c.show_logo},
          {"show_shipping", c.show_shipping},
          {"show_item_description", c.show_item_description},
          {"tax_column", c.tax_column},
          {"show_unit", c.show_unit},
          {"show_payment_details", c.show_payment_details},
          {"show_status_stamp", c.show_status_stamp},
          {"show_page_numbers", c.show_page_numbers},
          {"show_amount_due_meta", c.show_amount_due_meta},
          {"labels", std::move(labels)}};
}

}  // namespace

nlohmann::json build_reference_data() {
  json document_langs = json::array();
  for (const DocumentLanguage& l : document_languages) document_langs.push_back({{"code", l.code}, {"name", l.name}});
  // The braces become an object because each element is a pair that begins with a string. One
  // element of another shape would turn the whole result into an array.
  return {
      {"currencies", currencies_json()},
      {"date_formats", text_array(date_formats)},
      {"document_languages", std::move(document_langs)},
      {"fonts", text_array(pdf_fonts)},
      {"locales", locales_json()},
      {"payment_methods", text_array(payment_methods)},
      {"presets", presets_json()},
      {"smtp_presets", smtp_presets_json()},
      {"theme_defaults", theme_defaults_json()},
      {"themes", themes_json()},
  };
}

}  // namespace tally::app
