// The argument reader of TaxInput.
#include "tally/db/tax_input.hpp"

#include "tally/db/args.hpp"

namespace tally::db {

Read<TaxInput> deserialize_tax_input(const nlohmann::json& args, std::string_view command) {
  return read_arg<TaxInput>(args, command, "input");
}

}  // namespace tally::db
