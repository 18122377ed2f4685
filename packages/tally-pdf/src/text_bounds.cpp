// Bounding the texts of a template data record before they reach the templates.
#include "text_bounds.hpp"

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

// `max` for the strings of this value; under a label's key every string is a label.
void bound(nlohmann::json& value, std::size_t max, bool& long_words, bool labels = false) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!long_words && text.size() >= long_word) long_words = has_long_word(text);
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
        bound(it.value(), books::max_label_text, long_words, true);
      else if (key == "text" || key == "description")
        bound(it.value(), books::max_long_text, long_words);
      else if (key == "footer")
        bound(it.value(), books::max_footer_text, long_words);
      else
        bound(it.value(), books::max_line_text, long_words);
    }
  } else if (value.is_array()) {
    for (auto& element : value) bound(element, max, long_words, labels);
  }
}

}  // namespace

nlohmann::json bounded_template_texts(const nlohmann::json& data) {
  nlohmann::json copy = data;
  bool long_words = false;
  bound(copy, books::max_line_text, long_words);
  if (copy.is_object()) copy["long_words"] = long_words;
  return copy;
}

}  // namespace tally::pdf
