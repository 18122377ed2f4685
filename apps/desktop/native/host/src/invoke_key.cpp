// The invoke key: drawn from libsodium's system random source, compared in constant time.
#include "tally/host/invoke_key.hpp"

#include <array>

#include <sodium.h>

namespace tally::host {

namespace {
constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return {};
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = z85_alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

[[nodiscard]] std::expected<std::string, std::string> make_invoke_key() {
  if (sodium_init() < 0) return std::unexpected(std::string("could not initialise the random source"));
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  auto key = z85_encode(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

bool key_matches(std::string_view expected, std::string_view given) {
  // The length is no secret (it is fixed per launch); only the contents must not leak by timing.
  if (expected.empty() || expected.size() != given.size()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace tally::host
