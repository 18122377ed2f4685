// Readers of BusinessInput.
#include "tally/db/business_input.hpp"

#include "tally/db/args.hpp"

namespace tally::db {

Read<BusinessInput> deserialize_business_input(const nlohmann::json& value) { return read_record<BusinessInput>(value); }

// Reads the list by the sequence reader for its type, so JSON null is an error and not an empty
// list.
Read<std::vector<nlohmann::json>> extra_ids_from_value(const nlohmann::json& value) {
  return Kind<std::vector<nlohmann::json>>::read(value);
}

// `command` is passed along so that error texts can name it.
Read<BusinessInput> business_input_arg(const nlohmann::json& args, std::string_view command) {
  return read_arg_with(args, command, "input", deserialize_business_input);
}

}  // namespace tally::db
