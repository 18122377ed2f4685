// Party blocks and address lines.
#include "tally/pdf/party_blocks.hpp"

#include <algorithm>
#include <array>

#include "tally/books/tax_presets.hpp"
#include "tally/core/case_map.hpp"
#include "template_rows.hpp"

namespace tally::pdf {
namespace {

using detail::present;

// Where the post reads the postal code before the city ("10115 Berlin").
constexpr std::array<std::string_view, 19> postal_first_countries = {
    "DE", "AT", "CH", "FR", "BE", "ES", "PT", "IT", "NL", "DK", "SE", "NO", "FI", "PL", "CZ", "BR", "MX", "AR", "CL"};

// Folds just A to Z, by hand, so the result depends on no locale and the bytes of other letters
// must match exactly. The size test has to come first: std::equal is given no end for b and would
// read past a shorter one.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The present parts joined with `separator`; absent or empty parts leave no separator behind.
std::string join_present(std::string_view first, std::string_view second, std::string_view separator) {
  // Returning the other side alone lets calls be nested: with no region, "" and "62701" give
  // "62701", and joining the city to that gives "Springfield, 62701". Two empty parts give an
  // empty string.
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  return std::string(first).append(separator).append(second);
}

}  // namespace

// Street lines come first, then one locality line, then the country unless it is the home country.
// An address with nothing to print gives an empty list, which shipping_block relies on.
std::vector<std::string> address_lines(const books::AddressView& address, std::optional<std::string_view> home_country) {
  const auto line1 = present(address.line1);
  const auto line2 = present(address.line2);
  const auto country = present(address.country);
  const std::string city = present(address.city).value_or("");
  const std::string region = present(address.region).value_or("");
  const std::string postal = present(address.postal_code).value_or("");

  std::vector<std::string> lines;
  if (line1) lines.push_back(*line1);
  if (line2) lines.push_back(*line2);

  // Full upper-casing: a country typed in any script or case still finds its code.
  const std::string upper_country = country ? core::to_upper_full(*country) : std::string();
  // Stays empty when no two-byte code is known; an empty view is not in the list, so the city then
  // goes first. It may point into upper_country, which has to outlive it.
  std::string_view ordering;
  if (country) {
    if (upper_country.size() == 2) ordering = upper_country;
  } else if (home_country && home_country->size() == 2) {
    // Used as stored, without upper-casing: "DE" puts the postal code first, while "de" is not
    // found in the list and puts the city first.
    ordering = *home_country;
  }
  const bool postal_first =
      std::find(postal_first_countries.begin(), postal_first_countries.end(), ordering) != postal_first_countries.end();
  // "10115", "Berlin" and "Brandenburg" give "10115 Berlin, Brandenburg" when the postal code
  // leads; otherwise "Springfield", "IL" and "62701" give "Springfield, IL 62701".
  const std::string locality = postal_first ? join_present(join_present(postal, city, " "), region, ", ")
                                            : join_present(city, join_present(region, postal, " "), ", ");
  if (!locality.empty()) lines.push_back(locality);

  if (country && !(home_country && equals_ignoring_ascii_case(*home_country, *country))) {
    const books::TaxPreset* preset = books::find_tax_preset(upper_country);
    // "FR" becomes "France"; "DK" has no preset and prints as the upper-cased code. OTHER is kept
    // out because its name is not a country's.
    lines.push_back(preset != nullptr && preset->code != "OTHER" ? std::string(preset->name) : upper_country);
  }
  return lines;
}

// The result is a view and not a copy, so the text behind business.address.country must outlive
// it.
std::optional<std::string_view> home_country_of(const books::BusinessView& business) {
  if (!business.address.country) return std::nullopt;
  return std::string_view(*business.address.country);
}

Party business_block(const books::BusinessView& business) {
  const std::string name = present(business.name).value_or("");

  std::vector<std::string> ids;
  if (const auto tax_id = present(business.tax_id)) {
    // The business's own label, or a fixed one: this identifier is the sender's, not translated.
    ids.push_back(present(business.tax_id_label).value_or("Tax ID").append(": ").append(*tax_id));
  }
  for (const books::ExtraIdView& id : business.extra_ids) {
    const auto label = present(id.label);
    const auto value = present(id.value);
    // Both halves are needed: an "EORI" label with a blank value would otherwise print with
    // nothing after it.
    if (label && value) ids.push_back(*label + ": " + *value);
  }

  std::vector<std::string> contact;
  for (const auto* text : {&business.email, &business.phone, &business.website})
    if (auto shown = present(*text)) contact.push_back(std::move(*shown));

  std::vector<std::string> lines;
  // Both sides have been through present, so "Acme" and " Acme " count as one name. When the
  // business has no name, the legal name still gets its line.
  if (auto legal = present(business.legal_name); legal && *legal != name) lines.push_back(std::move(*legal));
  for (std::string& line : address_lines(business.address, std::nullopt)) lines.push_back(std::move(line));

  return Party{.heading = std::nullopt,
               .name = name,
               .lines = std::move(lines),
               .contact = std::move(contact),
               .ids = std::move(ids)};
}

Party customer_block(const books::CustomerView& customer, const core::LabelMap& labels,
                     std::optional<std::string_view> home_country) {
  const std::string name = present(customer.name).value_or("");

  std::vector<std::string> lines;
  if (auto company = present(customer.company); company && *company != name) lines.push_back(std::move(*company));
  for (std::string& line : address_lines(customer.billing, home_country)) lines.push_back(std::move(line));

  // A customer's website is not printed.
  std::vector<std::string> contact;
  for (const auto* text : {&customer.email, &customer.phone})
    if (auto shown = present(*text)) contact.push_back(std::move(*shown));

  std::vector<std::string> ids;
  if (const auto tax_id = present(customer.tax_id))
    ids.push_back(core::label_text(labels, "tax_id").append(": ").append(*tax_id));

  return Party{.heading = core::label_text(labels, "bill_to"),
               .name = name,
               .lines = std::move(lines),
               .contact = std::move(contact),
               .ids = std::move(ids)};
}

std::optional<Shipping> shipping_block(const books::CustomerView& customer, const core::LabelMap& labels,
                                       std::optional<std::string_view> home_country) {
  std::vector<std::string> lines = address_lines(customer.shipping, home_country);
  // An address holding just the home country ends here too, since that country is left out of the
  // lines.
  if (lines.empty()) return std::nullopt;
  return Shipping{.heading = core::label_text(labels, "ship_to"), .lines = std::move(lines)};
}

}  // namespace tally::pdf
