// Unicode-aware trimming of user text.
#include "tally/core/text.hpp"

#include <cstddef>

namespace tally::core {
namespace {

// The code point starting at `pos` and its length; an invalid byte counts as one non-space unit.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  // Read as unsigned, since a negative `char` would pass the `< 0x80` test as ASCII.
  auto b0 = static_cast<unsigned char>(s[pos]);
  len = 1;
  if (b0 < 0x80) return b0;
  // The lead byte gives the sequence length: 0xC3 means 2 and 0xE3 means 3. A continuation byte
  // (0x80 to 0xBF) cannot start a sequence and gives 0.
  std::size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (need == 0 || pos + need > s.size()) return 0xFFFD;
  // Keeps the payload bits of the lead byte. For E3 80 80, `need` is 3 and the mask is 0x0F, so 3
  // is kept and the loop builds 0x3000.
  char32_t cp = b0 & (0x7F >> need);
  for (std::size_t k = 1; k < need; ++k) {
    auto b = static_cast<unsigned char>(s[pos + k]);
    // `len` is still 1 here, so trim resumes at the very next byte and loses nothing.
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  len = need;
  return cp;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result is a view into `text`, so it must not outlive those bytes.
std::string_view trim(std::string_view text) {
  std::size_t first = text.size(), last = 0;  // [first, last) holds the non-space code points
  for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len) {
    if (is_unicode_white_space(decode_at(text, pos, len))) continue;
    if (first == text.size()) first = pos;
    last = pos + len;
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last - first);
}

std::optional<std::string> trim_to_optional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace tally::core
