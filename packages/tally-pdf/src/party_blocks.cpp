// Party blocks and address lines.
#include "tally/pdf/party_blocks.hpp"

#include <algorithm>
#include <array>

#include "json_fields.hpp"
#include "tally/core/case_map.hpp"
#include "tally/books/tax_presets.hpp"

namespace tally::pdf {
namespace {

using detail::present_text;
using nlohmann::json;

// Where the post reads the postal code before the city ("10115 Berlin").
constexpr std::array<std::string_view, 19> postal_first_countries = {
    "DE", "AT", "CH", "FR", "BE", "ES", "PT", "IT", "NL", "DK", "SE", "NO", "FI", "PL", "CZ", "BR", "MX", "AR", "CL"};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The present parts joined with `separator`; absent or empty parts leave no separator behind.
std::string join_present(std::string_view first, std::string_view second, std::string_view separator) {
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  return std::string(first).append(separator).append(second);
}

std::optional<std::string_view> prefixed_text(const json& record, std::string_view prefix, std::string_view suffix) {
  return present_text(record, std::string(prefix).append(suffix));
}

}  // namespace

std::vector<std::string> address_lines(const json& record, std::string_view prefix,
                                       std::optional<std::string_view> home_country) {
  const auto line1 = prefixed_text(record, prefix, "line1");
  const auto line2 = prefixed_text(record, prefix, "line2");
  const auto country = prefixed_text(record, prefix, "country");
  const std::string_view city = prefixed_text(record, prefix, "city").value_or("");
  const std::string_view region = prefixed_text(record, prefix, "region").value_or("");
  const std::string_view postal = prefixed_text(record, prefix, "postal_code").value_or("");

  std::vector<std::string> lines;
  if (line1) lines.emplace_back(*line1);
  if (line2) lines.emplace_back(*line2);

  // Full upper-casing: a country typed in any script or case still finds its code.
  const std::string upper_country = country ? core::to_upper_full(*country) : std::string();
  std::string_view ordering;
  if (country) {
    if (upper_country.size() == 2) ordering = upper_country;
  } else if (home_country && home_country->size() == 2) {
    ordering = *home_country;
  }
  const bool postal_first =
      std::find(postal_first_countries.begin(), postal_first_countries.end(), ordering) != postal_first_countries.end();
  const std::string locality = postal_first ? join_present(join_present(postal, city, " "), region, ", ")
                                            : join_present(city, join_present(region, postal, " "), ", ");
  if (!locality.empty()) lines.push_back(locality);

  if (country && !(home_country && equals_ignoring_ascii_case(*home_country, *country))) {
    const books::TaxPreset* preset = books::find_tax_preset(upper_country);
    lines.push_back(preset != nullptr && preset->code != "OTHER" ? std::string(preset->name) : upper_country);
  }
  return lines;
}

std::optional<std::string_view> home_country_of(const json& business) { return detail::text_member(business, "country"); }

Party business_block(const json& business) {
  const std::string_view name = present_text(business, "name").value_or("");

  std::vector<std::string> ids;
  if (const auto tax_id = present_text(business, "tax_id")) {
    // The business's own label, or a fixed one: this identifier is the sender's, not translated.
    ids.push_back(std::string(present_text(business, "tax_id_label").value_or("Tax ID")).append(": ").append(*tax_id));
  }
  if (const json* extra = detail::member(business, "extra_ids"); extra != nullptr && extra->is_array()) {
    for (const json& id : *extra) {
      const auto label = present_text(id, "label");
      const auto value = present_text(id, "value");
      if (label && value) ids.push_back(std::string(*label).append(": ").append(*value));
    }
  }

  std::vector<std::string> contact;
  for (std::string_view key : {"email", "phone", "website"})
    if (const auto text = present_text(business, key)) contact.emplace_back(*text);

  std::vector<std::string> lines;
  if (const auto legal = present_text(business, "legal_name"); legal && *legal != name) lines.emplace_back(*legal);
  // The business's own columns under the names address_lines reads.
  json address = json::object();
  constexpr std::pair<std::string_view, std::string_view> columns[] = {
      {"address_line1", "b_line1"}, {"address_line2", "b_line2"},       {"city", "b_city"},
      {"region", "b_region"},       {"postal_code", "b_postal_code"}, {"country", "b_country"}};
  for (const auto& [column, field] : columns) {
    const json* value = detail::member(business, column);
    address[std::string(field)] = value != nullptr ? *value : json(nullptr);
  }
  for (std::string& line : address_lines(address, "b_", std::nullopt)) lines.push_back(std::move(line));

  return Party{.heading = std::nullopt,
               .name = std::string(name),
               .lines = std::move(lines),
               .contact = std::move(contact),
               .ids = std::move(ids)};
}

Party customer_block(const json& customer, const core::LabelMap& labels, std::optional<std::string_view> home_country) {
  const std::string_view name = present_text(customer, "name").value_or("");

  std::vector<std::string> lines;
  if (const auto company = present_text(customer, "company"); company && *company != name) lines.emplace_back(*company);
  for (std::string& line : address_lines(customer, "billing_", home_country)) lines.push_back(std::move(line));

  // A customer's website is not printed.
  std::vector<std::string> contact;
  for (std::string_view key : {"email", "phone"})
    if (const auto text = present_text(customer, key)) contact.emplace_back(*text);

  std::vector<std::string> ids;
  if (const auto tax_id = present_text(customer, "tax_id"))
    ids.push_back(core::label_text(labels, "tax_id").append(": ").append(*tax_id));

  return Party{.heading = core::label_text(labels, "bill_to"),
               .name = std::string(name),
               .lines = std::move(lines),
               .contact = std::move(contact),
               .ids = std::move(ids)};
}

std::optional<Shipping> shipping_block(const json& customer, const core::LabelMap& labels,
                                       std::optional<std::string_view> home_country) {
  std::vector<std::string> lines = address_lines(customer, "shipping_", home_country);
  if (lines.empty()) return std::nullopt;
  return Shipping{.heading = core::label_text(labels, "ship_to"), .lines = std::move(lines)};
}

}  // namespace tally::pdf
