// The texts of a template data record as the templates receive them: each cut to the length a
// document prints, one-line texts and texts of lines apart. Older stored texts may be longer than
// what is accepted today, and a document must still typeset within the engine's time.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace tally::pdf {

// A copy of the record with every string bounded: "text" and "description" hold texts of lines
// (books::max_long_text characters), "footer" a footer (max_footer_text), "columns", "labels",
// "label", "heading" and "title" labels (max_label_text, everything under them), every other
// string one line (max_line_text). A cut text ends in "…". The copy also says, as "long_words",
// whether any text holds a word of `long_word` characters or more, which the templates then measure
// against the place it is set in and break only where it is wider (lib.typ's `long-word`, which
// must agree); and, as "hyphenated_ids", whether any word with a hyphen holds anything but ASCII
// letters, hyphens and apostrophes, so that the templates look for addresses broken at a hyphen
// only in such a record (lib.typ's `identifier`, of which this is a wider test).
inline constexpr std::size_t long_word = 12;
nlohmann::json bounded_template_texts(const nlohmann::json& data);

}  // namespace tally::pdf
