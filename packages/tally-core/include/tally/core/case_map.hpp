// Full Unicode case mapping of user text: match keys compare lower-cased names and e-mails, and
// currency codes are stored upper-cased.
#pragma once

#include <string>
#include <string_view>

namespace tally::core {

// Full (not only one-to-one) mappings, independent of any locale: "ÉCOLE" lowers to "école",
// "straße" uppers to "STRASSE". Bytes that are not UTF-8 become U+FFFD.
std::string to_lower_full(std::string_view text);
std::string to_upper_full(std::string_view text);

}  // namespace tally::core
