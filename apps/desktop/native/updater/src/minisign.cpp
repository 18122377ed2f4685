// minisign public keys and signatures, verified with libsodium.
#include "tally/app/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tally::app::updater {
namespace {

// The first prefix ends at the colon and the second includes the space after it. Cutting
// `trusted_prefix` off a line therefore leaves exactly the comment text that was signed.
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Strict decoding: apart from blanks at either end, every character must belong to the base64
// text. Because `end` is passed in, libsodium reports success even when it stops early, so
// comparing `end` with the end of the text is what refuses trailing junk.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  text = trim(text);
  // Three bytes for each four characters, plus three for rounding. A 56-character key line gets
  // room for 45 bytes and `len` then cuts it to 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into `text`, so its owner must outlive them. A final newline adds no empty line
// ("a\nb\n" gives two), while blank lines in the middle are kept and count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop, `npos + 1` would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The text of a minisign file given either as itself or base64-encoded.
std::optional<std::string> file_text(std::string_view given) {
  given = trim(given);
  if (given.starts_with(untrusted_prefix)) return std::string(given);
  auto decoded = from_base64(given);
  if (!decoded) return std::nullopt;
  std::string text(decoded->begin(), decoded->end());
  // A bare key line is valid base64 too. Requiring the prefix after decoding is what tells an
  // encoded file from such a line, which then falls through to `parse_public_key`'s own decoding.
  if (!trim(text).starts_with(untrusted_prefix)) return std::nullopt;
  return text;
}

// `sodium_init` returns 1 when it has run before, so only a negative value is failure. The static
// keeps the first answer for the life of the process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  constexpr std::string_view bad = "The update public key is not a valid minisign public key";
  std::string_view key_line = trim(text);
  // Declared outside the `if` because `key_line` may point into it until the decoding below.
  std::string file;
  if (auto f = file_text(text)) {
    file = std::move(*f);
    auto lines = lines_of(trim(file));
    if (lines.size() != 2) return std::unexpected(std::string(bad));
    key_line = lines[1];
  }
  auto raw = from_base64(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string(bad));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

// On success the answer is the trusted comment, so a caller can check what it claims; it is
// returned only after both signatures have verified.
[[nodiscard]] std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature,
                                                        const PublicKey& key) {
  if (!sodium_ready()) return std::unexpected("The cryptography library could not start");
  constexpr std::string_view malformed = "The update's signature is not a valid minisign signature";
  auto text = file_text(signature);
  if (!text) return std::unexpected(std::string(malformed));
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  auto lines = lines_of(trim(*text));
  if (lines.size() != 4 || !lines[2].starts_with(trusted_prefix))
    return std::unexpected(std::string(malformed));
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is 64 bytes with no header.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string(malformed));

  // "Ed" signs the bytes themselves; "ED" signs their BLAKE2b-512 hash.
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!legacy && !prehashed)
    return std::unexpected("The update's signature uses an unsupported algorithm");
  // The id is a plain field that no signature covers. A match proves nothing yet; a mismatch just
  // gives a clearer message than a failed check would.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
    return std::unexpected("The update was signed with a different key than this build trusts");

  const std::uint8_t* sig_bytes = sig->data() + 10;
  int bad;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig_bytes, hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig_bytes, data.data(), data.size(), key.key.data());
  }
  if (bad != 0) return std::unexpected("The update's signature does not match its contents");

  // The trusted comment is bound to the signature by a second signature over both.
  auto comment = lines[2].substr(trusted_prefix.size());
  // The signed message is the 64 signature bytes followed directly by the comment, without its
  // prefix or line end.
  std::vector<std::uint8_t> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected("The update's signature has a trusted comment that does not verify");
  return std::string(comment);
}

}  // namespace tally::app::updater
