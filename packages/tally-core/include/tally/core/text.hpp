// Trimming user-entered text: every text the user types is stored without the white space
// around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tally::core {

// True for the code points of the Unicode White_Space property (no-break and ideographic spaces
// included).
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end. Bytes that are not UTF-8 count as text.
std::string_view trim(std::string_view text);

// An optional text as it is stored: trimmed, and none when nothing is left.
std::optional<std::string> trim_to_optional(const std::optional<std::string>& text);

// ASCII letters upper-cased, every other byte kept (currency codes).
std::string ascii_upper(std::string_view text);

}  // namespace tally::core
