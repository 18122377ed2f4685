// Request JSON with a bound on its nesting.
#include "tally/host/request_json.hpp"

namespace tally::host {

namespace {

// The deepest nesting of arrays and objects in `text`, read as JSON; brackets inside strings do
// not count. Stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_request_json(std::string_view text) {
  if (nesting_depth(text, max_request_depth) > max_request_depth)
    return std::unexpected("The request is nested more than " + std::to_string(max_request_depth) + " levels deep");
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(std::string("The request is not JSON"));
  return parsed;
}

}  // namespace tally::host
