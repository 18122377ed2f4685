// Commands of customers and the customer import.
#include "commands/registry.hpp"

namespace tally::app {

void register_customer_commands(CommandTable& table) { (void)table; }

}  // namespace tally::app
