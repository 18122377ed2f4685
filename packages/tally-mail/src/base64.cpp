// base64 through libsodium.
#include "base64.hpp"

#include <sodium.h>

namespace tally::mail {

std::string base64_encode(std::string_view bytes) {
  // The length counts the closing NUL: 3 input bytes give 4 characters and so a size of 5.
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');  // includes the terminating NUL
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Four characters hold at most three bytes, and the extra 3 covers what the integer division
  // drops.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a foreign character and still reports success, so the
  // comparison of `end` is what rejects trailing text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace tally::mail
