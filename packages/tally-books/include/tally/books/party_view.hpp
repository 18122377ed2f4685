// Typed views of the business row and of a customer row: what the PDF's party blocks, its number
// and date formats and the statements read of them, named once here so that a renamed column
// fails to compile where it is used instead of silently reading as absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tally::books {

// Every text is as stored (untrimmed), and absent when the member is absent or not a string; a
// row that is not an object reads as all absent.
struct AddressView {
  std::optional<std::string> line1;
  std::optional<std::string> line2;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
};

// One of the business's own extra identifiers.
struct ExtraIdView {
  std::optional<std::string> label;
  std::optional<std::string> value;
};

struct BusinessView {
  std::optional<std::string> name;
  std::optional<std::string> legal_name;
  AddressView address;  // address_line1, address_line2, city, region, postal_code, country
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> website;
  std::optional<std::string> tax_id;
  std::optional<std::string> tax_id_label;
  std::vector<ExtraIdView> extra_ids;  // the objects of the `extra_ids` list, in order
  std::optional<std::string> locale;
  std::optional<std::string> date_format;
  std::optional<std::string> payment_details;
  std::optional<std::string> default_footer;
};

struct CustomerView {
  std::optional<std::string> name;
  std::optional<std::string> company;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> tax_id;
  std::optional<std::string> language;
  std::optional<std::string> currency;
  AddressView billing;   // billing_line1, billing_line2, billing_city …
  AddressView shipping;  // shipping_line1 …
};

// The views of a business row object and of a customer row object (a document's customer, a
// statement's customer summary). Lenient: nothing fails.
BusinessView business_view(const nlohmann::json& business);
CustomerView customer_view(const nlohmann::json& customer);

}  // namespace tally::books
