// Case mapping through ICU's root-locale full mappings.
#include "tally/core/case_map.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tally::core {
namespace {

// Most keys (e-mails, codes) are ASCII; they skip the round trip through UTF-16.
template <bool Upper>
std::string map_case(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  std::string out;
  if (ascii) {
    out.assign(text);
    for (char& c : out) {
      if (Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!Upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (Upper) u.toUpper(icu::Locale::getRoot());
  else u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_lower_full(std::string_view text) { return map_case<false>(text); }
std::string to_upper_full(std::string_view text) { return map_case<true>(text); }

}  // namespace tally::core
