// HTTPS GET with libcurl for the updater: HTTPS only (redirects included), certificates and host
// names verified, failures as texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tally/app/updater/updater.hpp"

namespace tally::app::updater {

bool is_https_url(std::string_view url);

// `ca_file`, when not empty, is the only bundle of certificate authorities trusted (tests);
// otherwise the system's store is. A body over `max_bytes` fails with `too_large`, before it is
// downloaded when the server announces its length.
[[nodiscard]] std::expected<std::string, std::string> https_get_text(const std::string& url, const std::string& ca_file,
                                                       std::uint64_t max_bytes, const std::string& too_large);

// Writes the body to `fd`, reporting progress as it arrives.
[[nodiscard]] std::expected<void, std::string> https_get_to_fd(const std::string& url, const std::string& ca_file, int fd,
                                                 const ProgressFn& progress, std::uint64_t max_bytes,
                                                 const std::string& too_large);

}  // namespace tally::app::updater
