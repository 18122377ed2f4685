// Sanitising and fitting suggested file names, with ICU's character properties.
#include "tally/app/file_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tally::app {
namespace {

// Alphabetic covers letters beyond ASCII, such as é and 東, but not every number: 7 and ² pass
// through the category test instead.
bool is_letter_or_number(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence it read and gives a negative c for ill-formed bytes, so
    // the loop advances even on broken UTF-8.
    U8_NEXT(bytes, i, length, c);
    const bool kept = c == ' ' || c == '-' || c == '_' || c == '.' || (c >= 0 && is_letter_or_number(c));
    // The original bytes are copied, so kept characters need no re-encoding. A refused character
    // becomes one hyphen whatever its length: the three bytes of € give a single "-".
    if (kept) out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    else out.push_back('-');
  }
  return std::string(trim_spaces(out));
}

std::string pdf_file_name(std::string_view stem) {
  constexpr std::string_view extension = ".pdf";
  std::string name = sanitize_file_name(stem);
  constexpr std::size_t limit = max_file_name_bytes - extension.size();
  if (name.size() > limit) {
    std::size_t cut = limit;
    // Back up to the first byte of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    // The cut can land just after a space, which would otherwise stand before ".pdf".
    name = std::string(trim_spaces(name));
  }
  return name.append(extension);
}

}  // namespace tally::app
