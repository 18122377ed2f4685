#include "tally/core/text.hpp"

#include <gtest/gtest.h>

namespace tally::core {
namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case { std::string_view in; std::string_view out; };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Acme Ltd \t\n", "Acme Ltd"},
      {"\xC2\xA0" "Acme\xE3\x80\x80", "Acme"},             // no-break space, ideographic space
      {"\xE2\x80\xAF" "a b\xE2\x80\xA8", "a b"},           // narrow no-break, line separator
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},            // zero-width space is not White_Space
      {" caf\xC3\xA9 ", "caf\xC3\xA9"},
      {" \xFF ", "\xFF"},                                  // a stray byte is kept as text
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim(in), out);
}

}  // namespace
}  // namespace tally::core
