#include "tally/core/json_depth.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tally::core {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonDepth, CountsOnlyTheBracketsOutsideStrings) {
  struct Case { std::string text; std::size_t limit; bool deeper; };
  const Case cases[] = {
      {nested(128), 128, false},
      {nested(129), 128, true},
      {R"({"a":{"b":)" + nested(126) + "}}", 128, false},
      {R"({"a":{"b":)" + nested(127) + "}}", 128, true},
      // Siblings do not add up: depth falls back after each closing bracket.
      {nested(100) + "," + nested(100), 128, false},
      // Brackets inside strings are text, an escaped quote included.
      {R"({"v":")" + std::string(500, '[') + R"(\"{{{"})", 128, false},
      {R"(["\\", )" + nested(3) + "]", 3, true},
      // Unclosed, as a cut-off text would be: the opening brackets still count.
      {std::string(65'000, '['), 128, true},
      {"", 0, false},
      {"{}", 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_nests_deeper_than(c.text, c.limit), c.deeper) << c.text.substr(0, 60) << " limit " << c.limit;
}

}  // namespace
}  // namespace tally::core
