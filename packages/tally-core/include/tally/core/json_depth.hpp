// How deep a JSON text nests, found without building the value.
#pragma once

#include <cstddef>
#include <string_view>

namespace tally::core {

// Copying, comparing or writing out a JSON value recurses once per level of nesting, so a value
// some ten thousand levels deep overflows the stack and takes the whole back end down. Nothing
// this program sends or stores needs more than a handful of levels.
inline constexpr std::size_t max_json_depth = 128;

// Whether the arrays and objects of `text`, read as JSON, nest deeper than `limit`. Brackets inside
// strings do not count; the text need not be valid JSON. Reads no further than the first level
// past the limit.
bool json_nests_deeper_than(std::string_view text, std::size_t limit = max_json_depth);

}  // namespace tally::core
