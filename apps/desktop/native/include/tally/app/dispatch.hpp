// The back end's single entry for the page's requests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/app/reply_value.hpp"

namespace tally::app {

class App;

// One reply per command: ok with the result, or not ok with the error text as a JSON string.
using ReplyFn = std::function<void(bool ok, ReplyValue value)>;

// False when `name` is not a command (nothing read, nothing replied; the host answers with
// command_not_found(name)). Otherwise the command replies exactly once: on the calling thread
// for a synchronous command, from a runtime worker for a task command.
bool dispatch_command(App& app, std::string_view name, nlohmann::json args, ReplyFn reply);

// "Command {} not found": the host's answer when dispatch_command returned false.
std::string command_not_found(std::string_view name);

}  // namespace tally::app
