// The per-launch invoke key: 16 random bytes written as Z85, and its constant-time check.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tally::host {

// Z85 text of `bytes` (a multiple of 4 long): each 4-byte group, read big-endian, becomes five
// characters, most significant first. Any other length is a programming error and gives "".
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 bytes from the system's secure random source as 20 characters of Z85; never stored.
[[nodiscard]] std::expected<std::string, std::string> make_invoke_key();

// True when `given` equals `expected`; the comparison time does not depend on where they differ.
bool key_matches(std::string_view expected, std::string_view given);

}  // namespace tally::host
