// Signatures in the minisign format (Ed25519, the legacy form over the bytes and the prehashed form
// over their BLAKE2b-512 hash), checked with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tally::app::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the public key as release tooling hands it out: the whole ".pub" file (comment line and
// key line) in base64, 152 characters; or that file's text; or the key line alone.
[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks `data` against a signature given as the ".minisig" file in base64 (how update manifests
// carry it) or as that file's text. Both the signature over the data and the global signature over
// the signature and its trusted comment must hold, and the key id must be the key's. Answers the
// trusted comment, which the key vouches for as much as for the data.
[[nodiscard]] std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature,
                                                        const PublicKey& key);

}  // namespace tally::app::updater
