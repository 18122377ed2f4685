// The record arguments of the commands.
#include "tally/app/input_args.hpp"

namespace tally::app {

// Each reader takes the record under "input" from a command's arguments and passes the command
// name along for errors. The business record has its own deserialising function; the others rely
// on their type.
Read<books::BusinessInput> business_input_arg(const nlohmann::json& args, std::string_view command) {
  return read_arg_with(args, command, "input", books::deserialize_business_input);
}

Read<books::DocumentInput> document_input_arg(const nlohmann::json& args, std::string_view command) {
  return read_arg<books::DocumentInput>(args, command, "input");
}

// Takes the whole argument object, not the bare payment record.
Read<books::PaymentInput> deserialize_payment_input(const nlohmann::json& args, std::string_view command) {
  return read_arg<books::PaymentInput>(args, command, "input");
}

Read<books::TaxInput> deserialize_tax_input(const nlohmann::json& args, std::string_view command) {
  return read_arg<books::TaxInput>(args, command, "input");
}

}  // namespace tally::app
