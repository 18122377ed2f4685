// Document number patterns such as "INV-{YYYY}-{####}": the check before a pattern is stored
// and its expansion with a counter value and a date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tally/core/date.hpp"

namespace tally::core {

// True when the pattern holds "{N}" or "{#" anywhere (a plain substring test).
bool is_valid_number_pattern(std::string_view pattern);

// Replaces {N}, {#…}, {YYYY}, {YY}, {MM} and {DD}; any other or unclosed token stays as text.
std::string expand_number_pattern(std::string_view pattern, int64_t counter, CivilDate date);

}  // namespace tally::core
