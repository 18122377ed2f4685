// BusinessInput: the profile of one business as the page sends it, the `input` of
// create_business and update_business. Each member fills the `businesses` column of its name.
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

struct BusinessInput {
  std::string name;
  std::optional<std::string> legal_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> website;
  std::optional<std::string> address_line1;
  std::optional<std::string> address_line2;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_id_label;
  std::optional<std::string> tax_id;
  std::vector<nlohmann::json> extra_ids;  // elements kept as sent ({label, value} from the screens)
  std::string currency;
  std::string locale;
  std::optional<std::string> date_format;
  std::optional<std::int64_t> payment_terms_days;
  std::optional<std::int64_t> quote_validity_days;
  // Free texts here, not enumerations: the commands decide what an unknown text means.
  std::optional<std::string> price_mode;
  std::optional<std::string> tax_rounding;
  std::optional<std::string> logo_path;
  std::optional<std::string> payment_details;
  std::optional<std::string> default_notes;
  std::optional<std::string> default_terms;
  std::optional<std::string> default_footer;

  static constexpr std::string_view record_name = "BusinessInput";
  static constexpr auto fields() {
    using B = BusinessInput;
    return std::tuple{field("name", &B::name),
                      field("legal_name", &B::legal_name),
                      field("email", &B::email),
                      field("phone", &B::phone),
                      field("website", &B::website),
                      field("address_line1", &B::address_line1),
                      field("address_line2", &B::address_line2),
                      field("city", &B::city),
                      field("region", &B::region),
                      field("postal_code", &B::postal_code),
                      field("country", &B::country),
                      field("tax_id_label", &B::tax_id_label),
                      field("tax_id", &B::tax_id),
                      field("extra_ids", &B::extra_ids),
                      field("currency", &B::currency),
                      field("locale", &B::locale),
                      field("date_format", &B::date_format),
                      field("payment_terms_days", &B::payment_terms_days),
                      field("quote_validity_days", &B::quote_validity_days),
                      field("price_mode", &B::price_mode),
                      field("tax_rounding", &B::tax_rounding),
                      field("logo_path", &B::logo_path),
                      field("payment_details", &B::payment_details),
                      field("default_notes", &B::default_notes),
                      field("default_terms", &B::default_terms),
                      field("default_footer", &B::default_footer)};
  }
  bool operator==(const BusinessInput&) const = default;
};

// Reads a BusinessInput from a JSON value (object or array form); the error is the reason text.
[[nodiscard]] Read<BusinessInput> deserialize_business_input(const nlohmann::json& value);
// The `extra_ids` member: the elements of an array, copied; anything else fails ("a sequence").
[[nodiscard]] Read<std::vector<nlohmann::json>> extra_ids_from_value(const nlohmann::json& value);

}  // namespace tally::books
