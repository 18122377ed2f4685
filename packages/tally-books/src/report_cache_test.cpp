// The report cache's bounds: the least recently answered reply goes first, a version change drops
// everything, and the byte limit holds.
#include "tally/books/report_cache.hpp"

#include <gtest/gtest.h>

namespace tally::books {
namespace {

using Version = store::Connection::ContentVersion;

ReportCache::Key key(int n) { return {1, "sales_by_item", "2025-01-01", "2025-12-" + std::to_string(n), ""}; }

TEST(ReportCache, TheLeastRecentlyAnsweredReplyMakesRoom) {
  ReportCache cache;
  const Version v{1, 1};
  for (int n = 0; n < static_cast<int>(ReportCache::max_entries); ++n) cache.keep(key(n), v, "[" + std::to_string(n) + "]");
  ASSERT_EQ(cache.find(key(0), v), "[0]");  // now the most recent; key(1) is the oldest
  cache.keep(key(99), v, "[99]");
  EXPECT_EQ(cache.find(key(1), v), std::nullopt);
  EXPECT_EQ(cache.find(key(0), v), "[0]");
  EXPECT_EQ(cache.find(key(99), v), "[99]");
  EXPECT_EQ(cache.find(key(2), v), "[2]");

  cache.keep(key(0), v, "[0,0]");  // the same key again replaces its text
  EXPECT_EQ(cache.find(key(0), v), "[0,0]");
  EXPECT_EQ(cache.kept_bytes(), std::string("[0,0]").size() + std::string("[99]").size() + 6 * std::string("[2]").size());
}

TEST(ReportCache, AnotherVersionDropsEverything) {
  ReportCache cache;
  cache.keep(key(1), {1, 1}, "[1]");
  for (Version other : {Version{2, 1}, Version{1, 2}}) EXPECT_EQ(cache.find(key(1), other), std::nullopt);
  cache.keep(key(2), {1, 2}, "[2]");
  EXPECT_EQ(cache.find(key(1), {1, 1}), std::nullopt);
  EXPECT_EQ(cache.find(key(1), {1, 2}), std::nullopt);
  EXPECT_EQ(cache.find(key(2), {1, 2}), "[2]");
  EXPECT_EQ(cache.kept_bytes(), 3u);
}

TEST(ReportCache, TheBytesStayWithinTheLimit) {
  ReportCache cache;
  const Version v{1, 1};
  const std::string half(ReportCache::max_bytes / 2, 'x');
  cache.keep(key(1), v, half);
  cache.keep(key(2), v, half);
  cache.keep(key(3), v, "[]");  // the oldest half goes
  EXPECT_EQ(cache.find(key(1), v), std::nullopt);
  EXPECT_TRUE(cache.find(key(2), v));
  EXPECT_LE(cache.kept_bytes(), ReportCache::max_bytes);

  cache.keep(key(4), v, std::string(ReportCache::max_bytes + 1, 'x'));  // too large to keep at all
  EXPECT_EQ(cache.find(key(4), v), std::nullopt);
  EXPECT_TRUE(cache.find(key(3), v));
}

}  // namespace
}  // namespace tally::books
