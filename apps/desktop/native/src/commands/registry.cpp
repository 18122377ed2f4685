// Where every subsystem's commands join the table: one call per commands/*.cpp file.
#include "commands/registry.hpp"

namespace tally::app {

void register_all_commands(CommandTable& table) {
  (void)table;  // each subsystem's register_*_commands(table) call goes here
}

}  // namespace tally::app
