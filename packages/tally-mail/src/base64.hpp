// Standard base64 (padded with "=") over libsodium, for MIME parts, encoded words, SMTP AUTH and
// the protected password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tally::mail {

std::string base64_encode(std::string_view bytes);
// None for text that is not padded standard base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tally::mail
