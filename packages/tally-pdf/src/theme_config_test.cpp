/*
 * Pins down the JSON form of ThemeConfig in both directions, and the colour rule. The writer is
 * compared with exact text, so field order and number format count as part of the result. The
 * decoder is fed objects, arrays and wrong types, and its error messages are compared word for
 * word. Colours are not checked while decoding; sanitize_color does that separately and swaps a
 * bad one for a fallback.
 */
#include "tally/pdf/theme_config.hpp"

#include <gtest/gtest.h>

namespace tally::pdf {
namespace {

using nlohmann::json;

// Adjacent raw strings join into one line without breaks. Whole numbers in floating-point fields
// keep their decimal, as in 10.0, and an empty label map is still written as {}.
constexpr const char* default_line =
    R"({"theme":"classic","primary":"#1e40af","accent":"#0ea5e9","text_color":"#1f2937","font":"Inter",)"
    R"("heading_font":"Inter","size":10.0,"paper":"a4","margin":"normal","logo_height":16.0,"show_logo":true,)"
    R"("show_shipping":true,"show_item_description":true,"tax_column":"auto","show_unit":false,)"
    R"("show_payment_details":true,"show_status_stamp":true,"show_page_numbers":true,"show_amount_due_meta":true,)"
    R"("labels":{}})";

// Adding, renaming or moving a field, or changing a default, makes this fail until default_line is
// changed to match.
TEST(ThemeConfig, DefaultIsWrittenByteForByte) { EXPECT_EQ(theme_config_to_json(default_theme_config()), default_line); }

TEST(ThemeConfig, WriterKeepsFieldOrderLabelOrderAndEscapes) {
  ThemeConfig c;
  // Given with quote first, yet expected in the output with invoice first: labels are written in
  // key order, not in the order they were set.
  c.labels = {{"quote", "Offer"}, {"invoice", "Tax \"Invoice\"\n"}};
  c.size = 9.5;
  c.logo_height = 1e300;
  c.theme = "Café";
  const std::string out = theme_config_to_json(c);
  EXPECT_NE(out.find(R"("theme":"Café")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("size":9.5,)"), std::string::npos) << out;
  // The comma ends the number in the search text, so a longer form such as 1e3000 would not match.
  // The exponent is written without a plus sign.
  EXPECT_NE(out.find(R"("logo_height":1e300,)"), std::string::npos) << out;
  // The final brace closes the whole object, which shows that labels is the last field written.
  EXPECT_NE(out.find(R"("labels":{"invoice":"Tax \"Invoice\"\n","quote":"Offer"}})"), std::string::npos) << out;
}

// Objects are matched by exact key name, and arrays by field order. Fields not given keep their
// defaults, and unknown keys are ignored; "Theme" counts as unknown because of its capital letter.
TEST(ThemeConfig, DecodesObjectsAndArrays) {
  struct Case {
    const char* input;
    ThemeConfig want;
  };
  ThemeConfig modern;
  modern.theme = "modern";
  modern.size = 11.0;
  ThemeConfig bold;
  bold.theme = "bold";
  // Decoding keeps values that rendering would replace: only the compiled copy is normalised.
  ThemeConfig odd;
  odd.primary = " #1e40af";
  odd.accent = "red";
  odd.size = 50;
  odd.font = "Comic Sans";
  odd.labels = {{"invoice", ""}, {"unused", "x"}};
  ThemeConfig switched;
  switched.show_unit = true;
  switched.show_logo = false;
  // The last array has 15 elements: the 11th is show_logo (false) and the 15th is show_unit
  // (true), and the fields after them keep their defaults. An integer such as 11 is accepted for
  // the floating-point size.
  const Case cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"theme":"modern","size":11})", modern},
      {R"(["bold"])", bold},
      {R"({"extra":[1,2],"Theme":"bold"})", {}},
      {R"({"primary":" #1e40af","accent":"red","size":50,"font":"Comic Sans","labels":{"invoice":"","unused":"x"}})",
       odd},
      {R"(["classic","#1e40af","#0ea5e9","#1f2937","Inter","Inter",10,"a4","normal",16,false,true,true,"auto",true])",
       switched},
  };
  // Each input goes through both decoders, which must agree.
  for (const auto& [input, want] : cases) {
    auto got = theme_config_from_value(json::parse(input));
    ASSERT_TRUE(got.has_value()) << input << ": " << got.error();
    EXPECT_EQ(*got, want) << input;
    EXPECT_EQ(theme_config_from_arg(json::parse(input)).value(), want) << input;
  }
}

// Types are not converted: 1 and 2.0 are refused as booleans, and "11" as a number. A null is not
// the same as a missing key, since it fails where leaving the key out would give the default.
TEST(ThemeConfig, DecodingFailuresWordForWord) {
  struct Case {
    const char* input;
    const char* error;
  };
  // In the case with two bad members, show_logo is reported although size is written first,
  // because "sh" sorts before "si". The struct has 20 fields, so the array with a 21st element is
  // refused for its length even though the first 20 are valid.
  const Case cases[] = {
      {R"({"size":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"size":"11"})", R"(invalid type: string "11", expected f64)"},
      {R"({"logo_height":null})", "invalid type: null, expected f64"},
      {R"({"show_logo":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"show_page_numbers":-3})", "invalid type: integer `-3`, expected a boolean"},
      {R"({"show_unit":1.5})", "invalid type: floating point `1.5`, expected a boolean"},
      {R"({"show_unit":2.0})", "invalid type: floating point `2.0`, expected a boolean"},
      {R"({"theme":null})", "invalid type: null, expected a string"},
      {R"({"font":{"a":1}})", "invalid type: map, expected a string"},
      {R"({"labels":{"invoice":"Tax Invoice","quote":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"labels":[]})", "invalid type: sequence, expected a map"},
      // Members are read in ascending byte order of their keys; the first failure wins.
      {R"({"size":true,"show_logo":1})", "invalid type: integer `1`, expected a boolean"},
      {"null", "invalid type: null, expected struct ThemeConfig"},
      {"true", "invalid type: boolean `true`, expected struct ThemeConfig"},
      {"7", "invalid type: integer `7`, expected struct ThemeConfig"},
      {R"("classic")", R"(invalid type: string "classic", expected struct ThemeConfig)"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {"[\"classic\",\"#1e40af\",\"#0ea5e9\",\"#1f2937\",\"Inter\",\"Inter\",10,\"a4\",\"normal\",16,true,true,true,"
       "\"auto\",false,true,true,true,true,{},0]",
       "invalid length 21, expected fewer elements in array"},
  };
  for (const auto& [input, error] : cases) {
    auto got = theme_config_from_value(json::parse(input));
    ASSERT_FALSE(got.has_value()) << input;
    EXPECT_EQ(got.error(), error) << input;
  }
  // A string in the description is quoted with backslash escapes.
  EXPECT_EQ(theme_config_from_value(json::parse(R"({"size":"a\"4\\\n"})")).error(),
            R"(invalid type: string "a\"4\\\n", expected f64)");
  // The label map can also be decoded by itself; there null is an error, not an empty map.
  EXPECT_EQ(theme_labels_from_value(json::parse(R"({"a":"b"})")).value().at("a"), "b");
  EXPECT_EQ(theme_labels_from_value(json::parse("null")).error(), "invalid type: null, expected a map");
}

TEST(ThemeConfig, SanitizeColor) {
  struct Case {
    const char* value;
    const char* want;
  };
  // "1e40afx" has the right length of 7 but no #, and "#1e40ag" fails on its last digit. Blanks
  // are not trimmed, so " #1e40af" is 8 bytes and is replaced.
  const Case cases[] = {
      {"#1E40AF", "#1E40AF"}, {"#aBcDeF", "#aBcDeF"}, {"#000000", "#000000"},
      {"#fff", "#1e40af"},    {"1e40afx", "#1e40af"}, {"#1e40ag", "#1e40af"},
      {"#1e40a\xc3\xa9", "#1e40af"},  // five digits and a two-byte letter: eight bytes
      {" #1e40af", "#1e40af"}, {"#1e40af ", "#1e40af"}, {"blue", "#1e40af"},
      {"", "#1e40af"},        {"1e40af", "#1e40af"},
  };
  // The fallback differs from the first case only in letter case, so that case would fail if a
  // valid colour were lowercased or needlessly replaced.
  for (const auto& [value, want] : cases) EXPECT_EQ(sanitize_color(value, "#1e40af"), want) << value;
}

}  // namespace
}  // namespace tally::pdf
