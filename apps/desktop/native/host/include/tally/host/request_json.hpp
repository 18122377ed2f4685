// Reading a request's JSON text, as both hosts receive it from the page or a script.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tally::host {

// Copying or freeing a JSON value recurses once per level of nesting, so a value some ten
// thousand levels deep overflows the stack and takes the whole back end down. No command needs
// more than a handful of levels.
inline constexpr std::size_t max_request_depth = 128;

// The parsed request, or the text the host answers with: nesting deeper than max_request_depth
// is refused before anything is built, and text that is not JSON is refused.
std::expected<nlohmann::json, std::string> parse_request_json(std::string_view text);

}  // namespace tally::host
