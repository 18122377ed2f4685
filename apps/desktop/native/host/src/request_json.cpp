// Request JSON with a bound on its nesting.
#include "tally/host/request_json.hpp"

namespace tally::host {

[[nodiscard]] std::expected<nlohmann::json, std::string> parse_request_json(std::string_view text) {
  if (core::json_nests_deeper_than(text, max_request_depth))
    return std::unexpected("The request is nested more than " + std::to_string(max_request_depth) + " levels deep");
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(std::string("The request is not JSON"));
  return parsed;
}

}  // namespace tally::host
