// Bounding the texts of a template data record before they reach the templates.
#include "text_bounds.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "tally/books/typed_limits.hpp"

namespace tally::pdf {

namespace {

// True when the text holds a run of `long_word` characters or more without a blank.
bool has_long_word(std::string_view text) {
  std::size_t run = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') run = 0;
    else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80 && ++run >= long_word) return true;
  }
  return false;
}

// True when a word of the text holds a hyphen and, inside its surrounding punctuation, anything
// but ASCII letters, hyphens and apostrophes: an address or a number, or a word with accents,
// which the templates then tell apart.
bool has_hyphenated_identifier(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r";
  constexpr std::string_view edges = ".,;:!?()[]\"'";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(blanks, at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(blanks, begin), text.size());
    std::string_view word = text.substr(begin, end - begin);
    at = end;
    if (word.find('-') == std::string_view::npos) continue;
    while (!word.empty() && edges.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
    while (!word.empty() && edges.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
    for (const char c : word) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter && c != '-' && c != '\'') return true;
    }
  }
  return false;
}

struct Found {
  bool long_words = false;
  bool hyphenated_ids = false;
};

// `max` for the strings of this value; under a label's key every string is a label.
void bound(nlohmann::json& value, std::size_t max, Found& found, bool labels = false) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!found.long_words && text.size() >= long_word) found.long_words = has_long_word(text);
    if (!found.hyphenated_ids) found.hyphenated_ids = has_hyphenated_identifier(text);
    if (text.size() <= max) return;  // bytes never undercount characters
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
      if (chars++ == max) {
        value = text.substr(0, i) + "\xe2\x80\xa6";
        return;
      }
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      // Labels: a column heading, the words of the page counter, a fact's or a total's label, a
      // block's heading and the document's title.
      if (labels || key == "columns" || key == "labels" || key == "label" || key == "heading" || key == "title")
        bound(it.value(), books::max_label_text, found, true);
      else if (key == "text" || key == "description")
        bound(it.value(), books::max_long_text, found);
      else if (key == "footer")
        bound(it.value(), books::max_footer_text, found);
      else
        bound(it.value(), books::max_line_text, found);
    }
  } else if (value.is_array()) {
    for (auto& element : value) bound(element, max, found, labels);
  }
}

}  // namespace

nlohmann::json bounded_template_texts(const nlohmann::json& data) {
  nlohmann::json copy = data;
  Found found;
  bound(copy, books::max_line_text, found);
  if (copy.is_object()) {
    copy["long_words"] = found.long_words;
    copy["hyphenated_ids"] = found.hyphenated_ids;
  }
  return copy;
}

}  // namespace tally::pdf
