/*
 * Runs a table of UTF-8 strings through both case mappings and compares whole results, so one
 * letter may become two, as in STRASSE.
 */
#include "tally/core/case_map.hpp"

#include <gtest/gtest.h>

namespace tally::core {
namespace {

TEST(CaseMap, FullMappingsBeyondAscii) {
  struct Case { const char* in; const char* lower; const char* upper; };
  // Literals are split after a hex escape, which would otherwise swallow a following hex digit
  // such as the C of COLE.
  constexpr Case cases[] = {
      {"VAT 20%", "vat 20%", "VAT 20%"},
      {"\xC3\x89" "COLE", "\xC3\xA9" "cole", "\xC3\x89" "COLE"},            // ÉCOLE
      {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},                  // straße
      {"Bob@Example.COM", "bob@example.com", "BOB@EXAMPLE.COM"},
      {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x82", "\xCE\xA3\xCE\x99\xCE\xA3"},  // ΣΙΣ → σις
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper_full(c.in), c.upper) << c.in;
  }
}

}  // namespace
}  // namespace tally::core
