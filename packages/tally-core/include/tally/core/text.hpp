// Trimming user-entered text: every text the user types is stored without the white space
// around it.
#pragma once

#include <string_view>

namespace tally::core {

// True for the code points of the Unicode White_Space property (no-break and ideographic spaces
// included).
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end. Bytes that are not UTF-8 count as text.
std::string_view trim(std::string_view text);

}  // namespace tally::core
