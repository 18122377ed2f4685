// CustomerInput: one customer's data as the page sends it, the `input` of save_customer and each
// element of the `rows` of the customer import. Texts stay as typed; the customers module trims
// and normalises them when it writes the row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"

namespace tally::books {

using records::Read;
using records::field;

struct CustomerInput {
  std::string name;
  std::optional<std::string> company;
  std::optional<std::string> email;
  std::optional<std::string> cc_emails;
  std::optional<std::string> phone;
  std::optional<std::string> website;
  std::optional<std::string> tax_id;
  std::optional<std::string> billing_line1;
  std::optional<std::string> billing_line2;
  std::optional<std::string> billing_city;
  std::optional<std::string> billing_region;
  std::optional<std::string> billing_postal_code;
  std::optional<std::string> billing_country;
  std::optional<std::string> shipping_line1;
  std::optional<std::string> shipping_line2;
  std::optional<std::string> shipping_city;
  std::optional<std::string> shipping_region;
  std::optional<std::string> shipping_postal_code;
  std::optional<std::string> shipping_country;
  std::optional<std::string> currency;  // none or blank: the business's currency
  std::optional<std::string> language;  // none or blank: "en"
  std::optional<std::int64_t> payment_terms_days;  // none: the business's terms apply
  bool tax_exempt = false;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "CustomerInput";
  static constexpr auto fields() {
    using C = CustomerInput;
    return std::tuple{field("name", &C::name),
                      field("company", &C::company),
                      field("email", &C::email),
                      field("cc_emails", &C::cc_emails),
                      field("phone", &C::phone),
                      field("website", &C::website),
                      field("tax_id", &C::tax_id),
                      field("billing_line1", &C::billing_line1),
                      field("billing_line2", &C::billing_line2),
                      field("billing_city", &C::billing_city),
                      field("billing_region", &C::billing_region),
                      field("billing_postal_code", &C::billing_postal_code),
                      field("billing_country", &C::billing_country),
                      field("shipping_line1", &C::shipping_line1),
                      field("shipping_line2", &C::shipping_line2),
                      field("shipping_city", &C::shipping_city),
                      field("shipping_region", &C::shipping_region),
                      field("shipping_postal_code", &C::shipping_postal_code),
                      field("shipping_country", &C::shipping_country),
                      field("currency", &C::currency),
                      field("language", &C::language),
                      field("payment_terms_days", &C::payment_terms_days),
                      field("tax_exempt", &C::tax_exempt),
                      field("notes", &C::notes)};
  }
  bool operator==(const CustomerInput&) const = default;
};

// One CustomerInput from its object or array form; the error is the reading failure's reason.
[[nodiscard]] Read<CustomerInput> deserialize_customer_input(const nlohmann::json& value);

// The `rows` of the import commands: an array whose every element is a CustomerInput.
[[nodiscard]] Read<std::vector<CustomerInput>> deserialize_import_rows(const nlohmann::json& value);

}  // namespace tally::books
