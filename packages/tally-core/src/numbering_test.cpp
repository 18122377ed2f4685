/*
 * Checks that number patterns expand to the exact text wanted and that the validity check finds a
 * counter token. The expansion rows share one fixed date and vary the pattern and counter; text
 * that is not a known token must come back unchanged. Validity is tested apart, as it looks at the
 * pattern alone and needs neither counter nor date.
 */
#include "tally/core/numbering.hpp"

#include <gtest/gtest.h>

namespace tally::core {
namespace {

// Month and day have one digit each, so a missing leading zero in {MM} or {DD} would show.
const CivilDate march_5 = CivilDate::parse("2025-03-05").value();

TEST(ExpandNumberPattern, ReplacesKnownTokensAndKeepsTheRest) {
  struct Case { const char* pattern; int64_t counter; const char* want; };
  // A brace pairs with the first closing one after it: "{a{N}" holds the token "a{N", which is
  // unknown and copied whole. With 22 hashes, INT64_MIN takes one place for the sign and 19 for
  // digits, leaving two zeros.
  constexpr Case cases[] = {
      {"INV-{####}", 7, "INV-0007"},
      {"INV-{####}", 12345, "INV-12345"},
      {"QUO-{YYYY}-{###}", 42, "QUO-2025-042"},
      {"{YY}{MM}{DD}-{N}", 42, "250305-42"},
      {"{#}", 42, "42"},
      {"{N}", 0, "0"},
      {"CN-{N}", -3, "CN--3"},
      {"{####}", -42, "-042"},
      {"{#}", -42, "-42"},
      {"{YYYY}/{N}/{N}", 9, "2025/9/9"},
      {"A{b}C", 1, "A{b}C"},
      {"A{}C", 1, "A{}C"},
      {"INV-{###", 1, "INV-{###"},
      {"INV-}", 1, "INV-}"},
      {"{a{N}", 1, "{a{N}"},
      {"{{N}}", 1, "{{N}}"},
      {"{n}-{yyyy}-{#a}-{DDD}", 1, "{n}-{yyyy}-{#a}-{DDD}"},
      {"", 5, ""},
      {"Rechnung Nr. 7", 5, "Rechnung Nr. 7"},
      {"Ré-{N}-€", 5, "Ré-5-€"},
      {"{N}", INT64_MAX, "9223372036854775807"},
      {"{N}", INT64_MIN, "-9223372036854775808"},
      {"{######################}", INT64_MIN, "-009223372036854775808"},
  };
  for (auto [pattern, counter, want] : cases)
    EXPECT_EQ(expand_number_pattern(pattern, counter, march_5), want) << pattern << " " << counter;
}

TEST(ExpandNumberPattern, PadsWideTokensAndEarlyYears) {
  EXPECT_EQ(expand_number_pattern("{" + std::string(30, '#') + "}", -1, march_5), "-" + std::string(28, '0') + "1");
  const CivilDate early = CivilDate::parse("0007-01-02").value();
  EXPECT_EQ(expand_number_pattern("{YYYY}|{YY}|{MM}|{DD}", 1, early), "0007|07|01|02");
}

TEST(IsValidNumberPattern, NeedsACounterToken) {
  struct Case { const char* pattern; bool valid; };
  // The check is a substring search, so "{#" is enough, closed or not, and the letter N counts
  // only in upper case between braces.
  constexpr Case cases[] = {
      {"INV-{####}", true}, {"{N}", true},        {"{#x}", true},    {"{##", true},  {"{{N}}", true},
      {"INV-{YYYY}", false}, {"INV-####", false}, {"{n}", false},   {"", false},     {"N", false},
  };
  for (auto [pattern, valid] : cases) EXPECT_EQ(is_valid_number_pattern(pattern), valid) << pattern;
}

}  // namespace
}  // namespace tally::core
