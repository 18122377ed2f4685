// The permission table: every name the page may call over the bridge, nothing else.
#pragma once

#include <span>
#include <string_view>

namespace tally::host {

// The back end's commands, grouped as their owners are: 18 + 14 + 22 + 9 + 8 + 4.
std::span<const std::string_view> page_commands();

// The shell plugin calls the page may make ("plugin:dialog|open", ...).
std::span<const std::string_view> page_plugin_calls();

// True when the page may call `name`: exact, case-sensitive match against the two lists above.
bool page_may_call(std::string_view name);

}  // namespace tally::host
