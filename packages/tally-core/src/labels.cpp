// Document labels: the embedded table and how one rendering's labels are put together.
#include "tally/core/labels.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tally/core/locale.hpp"

namespace tally::embedded {
extern const unsigned char labels_json[];
extern const std::size_t labels_json_size;
}  // namespace tally::embedded

namespace tally::core {
namespace {

// One code point from UTF-8 at `pos`, advancing it; an invalid byte reads as itself so that
// it can never be mistaken for white space.
char32_t next_code_point(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += len;
  return cp;
}

// The Unicode White_Space property: what a user may type into an override and still mean
// "no override" (no-break and ideographic spaces included).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_blank(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (!is_white_space(next_code_point(text, pos))) return false;
  return true;
}

LabelTable parse_labels() {
  try {
    return nlohmann::json::parse(labels_json()).get<LabelTable>();
  } catch (const std::exception&) {
    // The text is compiled in and tested; a table that does not parse is a broken build.
    std::fputs("labels.json\n", stderr);
    std::abort();
  }
}

}  // namespace

std::string_view labels_json() {
  return {reinterpret_cast<const char*>(embedded::labels_json), embedded::labels_json_size};
}

const LabelTable& load_labels() {
  static const LabelTable table = parse_labels();
  return table;
}

LabelMap resolve_labels(std::string_view document_language, const LabelMap& overrides) {
  const LabelTable& table = load_labels();
  LabelMap labels;
  if (auto en = table.find("en"); en != table.end()) labels = en->second;
  if (auto lang = table.find(find_locale(document_language).lang); lang != table.end())
    for (const auto& [key, text] : lang->second) labels.insert_or_assign(key, text);
  for (const auto& [key, text] : overrides)
    if (!is_blank(text)) labels.insert_or_assign(key, text);
  return labels;
}

std::string label_text(const LabelMap& labels, std::string_view key) {
  auto it = labels.find(key);
  return it != labels.end() ? it->second : std::string(key);
}

}  // namespace tally::core
