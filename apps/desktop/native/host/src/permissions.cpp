// The permission table. A name missing here is answered as not found before it reaches anything.
// The commands are read from the back end's command table, each row saying who may call it, so a
// command is allowed where it is registered and nowhere else.
#include "tally/host/permissions.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "tally/app/command_table.hpp"

namespace tally::host {

namespace {

// The opener's plugin side is links only (the start script's new-window links); files are opened
// and shown through the commands, under the one policy of the opener's door.
constexpr std::array<std::string_view, 9> plugin_calls = {
    "plugin:dialog|message",  "plugin:dialog|confirm", "plugin:dialog|open",
    "plugin:dialog|save",     "plugin:opener|open_url", "plugin:process|restart",
    "plugin:process|exit",    "plugin:updater|check",  "plugin:updater|download_and_install",
};

}  // namespace

std::span<const std::string_view> page_commands() {
  // The table is built once and never changes, so neither does this list.
  static const std::vector<std::string_view> commands = app::command_table().names(app::Permission::page);
  return commands;
}

bool page_may_call(std::string_view name) {
  const auto commands = page_commands();
  return std::ranges::find(commands, name) != commands.end() ||
         std::ranges::find(plugin_calls, name) != plugin_calls.end();
}

}  // namespace tally::host
