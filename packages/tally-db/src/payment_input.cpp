// The argument reader of PaymentInput.
#include "tally/db/payment_input.hpp"

#include "tally/db/args.hpp"

namespace tally::db {

Read<PaymentInput> deserialize_payment_input(const nlohmann::json& args, std::string_view command) {
  return read_arg<PaymentInput>(args, command, "input");
}

}  // namespace tally::db
