/*
 * Turns the JSON records of a business and a customer into view structs made of optional texts.
 * The members are looked up through one helper that yields nothing for a missing key, a null or
 * another type, so a record of unexpected shape gives empty members instead of an exception. A
 * customer's two addresses share their key endings under different prefixes, while a business's
 * address keys are spelled out. The texts are copies, so a view may outlive its record.
 */
#include "tally/books/party_view.hpp"

#include <string_view>

namespace tally::books {
namespace {

using nlohmann::json;

// An empty string counts as present and comes back as an empty text, not as nullopt. Nothing is
// converted: a member holding the number 42 gives nullopt.
std::optional<std::string> text(const json& record, std::string_view key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The address members `prefix` + line1, line2, city, region, postal_code, country.
AddressView prefixed_address(const json& record, std::string_view prefix) {
  // With the prefix "billing_", the suffix "line1" reads the key "billing_line1".
  auto at = [&](std::string_view suffix) { return text(record, std::string(prefix).append(suffix)); };
  return AddressView{.line1 = at("line1"),
                     .line2 = at("line2"),
                     .city = at("city"),
                     .region = at("region"),
                     .postal_code = at("postal_code"),
                     .country = at("country")};
}

}  // namespace

BusinessView business_view(const json& business) {
  BusinessView out{
      .name = text(business, "name"),
      .legal_name = text(business, "legal_name"),
      // The business's own columns carry no prefix, and its first lines are address_line*.
      .address = AddressView{.line1 = text(business, "address_line1"),
                             .line2 = text(business, "address_line2"),
                             .city = text(business, "city"),
                             .region = text(business, "region"),
                             .postal_code = text(business, "postal_code"),
                             .country = text(business, "country")},
      .email = text(business, "email"),
      .phone = text(business, "phone"),
      .website = text(business, "website"),
      .tax_id = text(business, "tax_id"),
      .tax_id_label = text(business, "tax_id_label"),
      .extra_ids = {},
      .locale = text(business, "locale"),
      .date_format = text(business, "date_format"),
      .payment_details = text(business, "payment_details"),
      .default_footer = text(business, "default_footer"),
  };
  if (business.is_object()) {
    // Entries that are not objects are skipped and the others keep their order. An object without
    // a label or value is still added, with nullopt in that place.
    if (auto extra = business.find("extra_ids"); extra != business.end() && extra->is_array()) {
      for (const json& id : *extra)
        if (id.is_object()) out.extra_ids.push_back(ExtraIdView{.label = text(id, "label"), .value = text(id, "value")});
    }
  }
  return out;
}

CustomerView customer_view(const json& customer) {
  return CustomerView{.name = text(customer, "name"),
                      .company = text(customer, "company"),
                      .email = text(customer, "email"),
                      .phone = text(customer, "phone"),
                      .tax_id = text(customer, "tax_id"),
                      .language = text(customer, "language"),
                      .currency = text(customer, "currency"),
                      .billing = prefixed_address(customer, "billing_"),
                      .shipping = prefixed_address(customer, "shipping_")};
}

}  // namespace tally::books
