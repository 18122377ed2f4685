/*
 * Runs tables of version strings through parse_version, and through compare_versions where they
 * parse, to pin down ordering and refusals.
 */
#include "tally/app/updater/version.hpp"

#include <gtest/gtest.h>

namespace tally::app::updater {
namespace {

// Folds the result to -1, 0 or 1 so that it can be negated. value() throws on a string that does
// not parse, which fails the test.
int order(const char* a, const char* b) {
  auto c = compare_versions(parse_version(a).value(), parse_version(b).value());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(Version, OrdersBySemanticVersionPrecedence) {
  struct Case { const char* a; const char* b; int want; };
  constexpr Case cases[] = {
      {"1.0.2", "1.0.1", 1},          {"1.0.1", "1.0.1", 0},           {"1.0.0", "1.0.1", -1},
      {"1.0.10", "1.0.9", 1},         {"1.10.0", "1.9.99", 1},         {"2.0.0", "1.99.99", 1},
      {"1.0.1-rc.1", "1.0.1", -1},    {"1.0.2-beta", "1.0.1", 1},      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1}, {"1.0.1+build.7", "1.0.1", 0}, {"v1.0.2", "1.0.1", 1},
  };
  for (auto [a, b, want] : cases) {
    EXPECT_EQ(order(a, b), want) << a << " vs " << b;
    // Swapping the pair must flip the sign, which catches a rule applied to one side only.
    EXPECT_EQ(order(b, a), -want) << b << " vs " << a;
  }
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  for (const char* text : {"", "1", "1.0", "1.0.1.2", "01.0.0", "1.0.x", "1.0.1-", "1.0.1-01", "1.0.1-a..b",
                           "1.0.1+", " 1.0.1", "99999999999999999999.0.0"}) {
    auto v = parse_version(text);
    // Must stop the test on failure, since error() is valid only when no value is held.
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), std::string("Invalid version \"") + text + "\"");
  }
}

}  // namespace
}  // namespace tally::app::updater
