// The permission table: every name the page may call over the bridge, nothing else.
#pragma once

#include <span>
#include <string_view>

namespace tally::host {

// The back end's commands whose row lets the page call them, in ascending byte order.
std::span<const std::string_view> page_commands();

// True when the page may call `name`: exact, case-sensitive match against the commands above or
// the shell plugin calls the page may make ("plugin:dialog|open", ...).
bool page_may_call(std::string_view name);

}  // namespace tally::host
