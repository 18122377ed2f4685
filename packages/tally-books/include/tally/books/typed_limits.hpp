// The ranges of the whole numbers a user types that stand for days or counts. A term of a billion
// days makes every later due date leave the calendar, and a negative one puts it before the issue
// date; both are refused where they are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "tally/core/text.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The longest texts a document prints, in characters (code points). A one-line text (a name, an
// address line, a label) past the first limit and a text of lines (notes, terms, payment details,
// a description) past the second are refused where they are typed, and cut where an
// older stored one reaches a template: a document must always typeset within the engine's time.
inline constexpr std::size_t max_line_text = 200;
inline constexpr std::size_t max_long_text = 5000;
// A label of the design (a heading, a column's title) is shorter still: it repeats on every page
// a table reaches. A page footer holds what the law asks of a business's documents in some
// countries (company, seat, register court and number, directors, tax ids, bank, terms: about
// 400 characters in Germany), with room to spare; the templates cut one taller than the bottom
// margin.
inline constexpr std::size_t max_label_text = 60;
inline constexpr std::size_t max_footer_text = 1000;

// The length of a text in characters; a byte that is not UTF-8 counts as one.
inline std::size_t text_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}

// "{what} must be at most {max} characters" when the text, as it is stored (trimmed), is longer;
// nothing otherwise.
inline std::optional<store::DbError> too_long(std::string_view text, std::size_t max, std::string_view what) {
  if (text_length(core::trim(text)) <= max) return std::nullopt;
  return store::DbError::message(std::string(what) + " must be at most " + std::to_string(max) + " characters");
}

// One typed text and its limit; an absent optional text is the empty text.
struct LimitedText {
  std::string_view what;
  std::string_view text;
  std::size_t max = max_line_text;
  LimitedText(std::string_view w, const std::string& t, std::size_t m = max_line_text) : what(w), text(t), max(m) {}
  LimitedText(std::string_view w, const std::optional<std::string>& t, std::size_t m = max_line_text)
      : what(w), text(t ? std::string_view(*t) : std::string_view()), max(m) {}
};

// The refusal of the first text that is too long, in the order given.
inline std::optional<store::DbError> first_too_long(std::initializer_list<LimitedText> texts) {
  for (const LimitedText& t : texts)
    if (auto e = too_long(t.text, t.max, t.what)) return e;
  return std::nullopt;
}

inline constexpr std::int64_t max_days = 3650;             // ten years
inline constexpr std::int64_t max_recurring_count = 100000;  // the schedule reads counts as 32-bit

// "{what} must be between {min} and {max} {unit}" when `value` is present and outside min..max;
// nothing otherwise.
inline std::optional<store::DbError> outside_range(std::optional<std::int64_t> value, std::int64_t min, std::int64_t max,
                                                   std::string_view what, std::string_view unit) {
  if (!value || (*value >= min && *value <= max)) return std::nullopt;
  return store::DbError::message(std::string(what) + " must be between " + std::to_string(min) + " and " +
                                 std::to_string(max) + " " + std::string(unit));
}

}  // namespace tally::books
