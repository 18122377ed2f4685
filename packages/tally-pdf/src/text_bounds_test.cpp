/*
 * Checks bounded_template_texts on small hand-built records: how long a text may be under each
 * key, and the two flags the copy gains, "long_words" and "hyphenated_ids". The lengths sit at or
 * just past the limits in typed_limits.hpp, written here as plain numbers: 60 for labels, 200 for
 * one line, 1000 for the footer and 5000 for long texts. A changed limit therefore has to be
 * changed here too.
 */
#include "text_bounds.hpp"

#include <gtest/gtest.h>

#include "tally/books/typed_limits.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;

// Counts pieces, not bytes: 200 times the two-byte é is 400 bytes but 200 characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TextBounds, EachTextCutToWhatItsPlacePrints) {
  const std::string e_acute = "\xc3\xa9";  // two bytes, one character
  const std::string ellipsis = "\xe2\x80\xa6";
  // Pairs straddle a limit where they can: an item heading of 60 stays whole while a qty heading
  // of 61 is cut. The extra braces around the entries of "lines" and "meta" make each an array
  // holding one object.
  json data = {
      {"business", {{"name", repeat("a", 201)}, {"lines", {repeat(e_acute, 200), repeat(e_acute, 201)}}}},
      {"notes", {{"label", repeat("N", 61)}, {"text", repeat("n", 5001)}}},
      {"lines", {{{"name", "Fuel"}, {"description", repeat("d", 5000)}}}},
      {"columns", {{"item", repeat("i", 60)}, {"qty", repeat("q", 61)}}},
      {"labels", {{"page", repeat("p", 300)}}},
      {"footer", repeat("f", 1001)},
      {"meta", {{{"label", repeat("L", 100)}, {"value", repeat("v", 100)}}}},
      {"show", {{"unit", true}}},
  };
  const json bounded = bounded_template_texts(data);
  EXPECT_EQ(bounded["business"]["name"], repeat("a", 200) + ellipsis);
  EXPECT_EQ(bounded["business"]["lines"][0], repeat(e_acute, 200));  // counted in characters
  EXPECT_EQ(bounded["business"]["lines"][1], repeat(e_acute, 200) + ellipsis);
  EXPECT_EQ(bounded["notes"]["label"], repeat("N", 60) + ellipsis);
  EXPECT_EQ(bounded["notes"]["text"], repeat("n", 5000) + ellipsis);
  // The description is exactly 5000 characters, so the entire line must come back unchanged.
  EXPECT_EQ(bounded["lines"][0], data["lines"][0]);
  EXPECT_EQ(bounded["columns"]["item"], repeat("i", 60));
  EXPECT_EQ(bounded["columns"]["qty"], repeat("q", 60) + ellipsis);
  EXPECT_EQ(bounded["labels"]["page"], repeat("p", 60) + ellipsis);
  EXPECT_EQ(bounded["footer"], repeat("f", 1000) + ellipsis);
  EXPECT_EQ(bounded["meta"][0]["label"], repeat("L", 60) + ellipsis);
  EXPECT_EQ(bounded["meta"][0]["value"], repeat("v", 100));
  // Booleans match none of the branches in bound and pass through untouched.
  EXPECT_EQ(bounded["show"], data["show"]);
  // The caller's record is left as it was.
  EXPECT_EQ(data["footer"], repeat("f", 1001));

  // Whether a word of 12 characters or more is anywhere, counted in characters between blanks.
  EXPECT_EQ(bounded["long_words"], true);
  // The longest run in the text is 4, and 11 é are 22 bytes but 11 characters, one short of the 12
  // that count as long.
  const json short_words = {{"notes", {{"text", repeat("abcd ", 1000)}}}, {"name", repeat(e_acute, 11)}};
  EXPECT_EQ(bounded_template_texts(short_words)["long_words"], false);
  // The blank after x restarts the count, and the 12 é that follow reach the threshold by
  // themselves.
  EXPECT_EQ(bounded_template_texts(json{{"lines", {{{"unit", "x " + repeat(e_acute, 12)}}}}})["long_words"], true);
}

TEST(TextBounds, SaysWhetherAWordWithAHyphenCouldBeAnAddress) {
  struct Case {
    const char* text;
    bool found;
  };
  // A word needs a hyphen before its other characters matter, so "3_4/5" is passed over. Brackets
  // around "(well-known)" are stripped first, and the long dash in the last text is not an ASCII
  // hyphen.
  const Case cases[] = {
      {"facturacion-proveedores_2026@talleres-montana.es", true},
      {"Visit https://www.talleres-montana.es/contacto today", true},
      {"Invoice F-2026-0002", true},
      {"teórico-práctico", true},  // accents: the templates tell it from an address
      {"an Anglo-Saxon, state-of-the-art (well-known) o'clock-style design.", false},
      {"no hyphen at all: 12 @ 3_4/5", false},
      {"a dash – between words", false},
  };
  for (const auto& [text, found] : cases) {
    EXPECT_EQ(bounded_template_texts(json{{"notes", {{"text", text}}}})["hyphenated_ids"], found) << text;
  }
}

}  // namespace
}  // namespace tally::pdf
