// The readers of CustomerInput and of the import's rows.
#include "tally/books/customer_input.hpp"

namespace tally::books {

using records::Kind;
using records::Read;
using records::read_record;

[[nodiscard]] Read<CustomerInput> deserialize_customer_input(const nlohmann::json& value) {
  return read_record<CustomerInput>(value);
}

[[nodiscard]] Read<std::vector<CustomerInput>> deserialize_import_rows(const nlohmann::json& value) {
  return Kind<std::vector<CustomerInput>>::read(value);
}

}  // namespace tally::books
