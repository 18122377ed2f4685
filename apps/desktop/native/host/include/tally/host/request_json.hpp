// Reading a request's JSON text, as both hosts receive it from the page or a script.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/core/json_depth.hpp"

namespace tally::host {

// A request nested deeper would take the back end down while its value is copied or written out.
inline constexpr std::size_t max_request_depth = core::max_json_depth;

// The parsed request, or the text the host answers with: nesting deeper than max_request_depth
// is refused before anything is built, and text that is not JSON is refused.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_request_json(std::string_view text);

}  // namespace tally::host
