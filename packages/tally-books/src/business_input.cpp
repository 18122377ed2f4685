// Readers of BusinessInput.
#include "tally/books/business_input.hpp"

namespace tally::books {

using records::Kind;
using records::Read;
using records::read_record;

// Hands JSON to the generic record readers, which give back either the typed value or an error
// text that the caller must check.
[[nodiscard]] Read<BusinessInput> deserialize_business_input(const nlohmann::json& value) { return read_record<BusinessInput>(value); }

[[nodiscard]] Read<std::vector<nlohmann::json>> extra_ids_from_value(const nlohmann::json& value) {
  return Kind<std::vector<nlohmann::json>>::read(value);
}


}  // namespace tally::books
