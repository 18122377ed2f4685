// Query helpers, the statement cache and the activity log.
#include "tally/store/query.hpp"

#include <functional>

#include <sqlite3.h>

#include "db_test_support.hpp"

namespace tally::store {
namespace {

using testing::rows;

// Exercises the query helpers, the statement cache, the content version, the commit listener and
// interruption on a real database file. Each test starts with businesses 1, 2 and 3, and the
// expected counts and rows follow from those. Several tests look past the helpers at SQLite's own
// list of statements through the connection's handle, to see what the cache holds and whether a
// statement was left running. Others make a change that should go unnoticed before one that should
// count.
class QueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO businesses (id, name) VALUES (1, 'One'), (2, 'Two'), (3, 'Three');"));
  }
  // Declared before conn, so that it is destroyed after it: the connection closes before its
  // folder is removed.
  testing::TempDir dir;
  Connection conn = testing::open_app_db(dir.path() / "t.db");
};

// Walks SQLite's list of statements not yet finalized on this connection, so cached ones count
// even when nobody is using them.
int prepared_statements(Connection& conn) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s;
       s = sqlite3_next_stmt(conn.handle(), s)) {
    ++n;
  }
  return n;
}

TEST_F(QueryTest, ListAndOneRowHelpers) {
  auto all = query_json_rows(conn, "SELECT id, name FROM businesses WHERE id >= ?1 ORDER BY id",
                             {2});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->dump(), R"([{"id":2,"name":"Two"},{"id":3,"name":"Three"}])");

  auto none = query_json_rows_by_id(conn, "SELECT id FROM businesses WHERE id = ?1", 99);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), "[]");
  EXPECT_EQ(query_json_rows_no_params(conn, "SELECT id FROM businesses WHERE 0")->dump(), "[]");

  // Businesses 2 and 3 both match; the helper keeps the first by the query's own order, which is
  // 2.
  auto first = query_one_json(conn, "SELECT id FROM businesses WHERE id > ?1 AND name <> ?2 "
                                    "ORDER BY id", 0, "One");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dump(), R"({"id":2})");

  auto missing = query_one_json_by_id(conn, "SELECT id FROM businesses WHERE id = ?1", 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "not found");
  // Business 1 exists but is called "One", so the pair matches nothing.
  auto missing2 = query_one_json(conn, "SELECT id FROM businesses WHERE id = ?1 AND name = ?2",
                                 1, "Two");
  ASSERT_FALSE(missing2);
  EXPECT_EQ(missing2.error(), DbError::not_found());
}

TEST_F(QueryTest, ParameterCountMustMatchBeforeAnythingRuns) {
  // One value for two parameters. SQLite by itself would read the unbound one as NULL and find no
  // row, so the error must come from a check of the count.
  auto wrong = query_one_json_by_id(conn, "SELECT id FROM businesses WHERE id = ?1 AND name = ?2", 1);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().text().starts_with("database error: ")) << wrong.error().text();

  // The other direction, a value for a statement that takes none. The three rows still there show
  // that the delete never ran.
  auto changed = execute_with_id(conn, "DELETE FROM businesses", 1);
  ASSERT_FALSE(changed);
  EXPECT_EQ(rows(conn, "SELECT count(*) AS n FROM businesses")[0]["n"], 3);
}

TEST_F(QueryTest, ExecuteWithIdCountsChangedRows) {
  EXPECT_EQ(execute_with_id(conn, "UPDATE businesses SET name = 'x' WHERE id = ?1", 99).value(), 0);
  // Matches ids 2 and 3, hence 2.
  EXPECT_EQ(execute_with_id(conn, "UPDATE businesses SET name = 'x' WHERE id >= ?1", 2).value(), 2);
}

TEST_F(QueryTest, DatabaseFailuresCarryTheDatabaseMessage) {
  auto dup = execute(conn, "INSERT INTO businesses (id, name) VALUES (?1, ?2)", {1, "again"});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "database error: UNIQUE constraint failed: businesses.id");

  auto bad = query_json_rows_no_params(conn, "SELECT nope FROM businesses");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "database error: no such column: nope");
}

TEST_F(QueryTest, StatementCacheKeepsAtMostSixteenAndReusesThem) {
  // Forty different texts make forty different statements, well past what the cache may hold.
  for (int i = 0; i < 40; ++i) {
    const std::string sql = "SELECT " + std::to_string(i) + " AS n";
    ASSERT_TRUE(query_json_rows_no_params(conn, sql));
  }
  EXPECT_EQ(prepared_statements(conn), 16);

  // The same text again is served from the cache: nothing new is prepared.
  const int cached = prepared_statements(conn);
  // The text prepared last in the loop above, so it is still among the sixteen.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(query_json_rows_no_params(conn, "SELECT 39 AS n"));
  EXPECT_EQ(prepared_statements(conn), cached);
}

TEST_F(QueryTest, StatementsGoBackResetAfterAFailure) {
  // One statement fails in its step and another ends as not found, the two ways a helper leaves
  // early.
  ASSERT_FALSE(execute(conn, "INSERT INTO businesses (id, name) VALUES (?1, ?2)", {1, "dup"}));
  ASSERT_FALSE(query_one_json_by_id(conn, "SELECT id FROM businesses WHERE id = ?1", 42));
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s;
       s = sqlite3_next_stmt(conn.handle(), s)) {
    // Busy means stepped but neither finished nor reset; such a statement would hold its
    // transaction open.
    EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);
  }
  EXPECT_FALSE(conn.in_transaction());
  // The cached insert is usable again with new values.
  EXPECT_EQ(execute(conn, "INSERT INTO businesses (id, name) VALUES (?1, ?2)", {4, "Four"}).value(),
            1);
}

TEST_F(QueryTest, LogActivityAppendsOneEntry) {
  ASSERT_TRUE(log_activity(conn, 2, "business", 2, "created", ""));
  ASSERT_TRUE(log_activity(conn, 2, "invoice", 7, "sent", "to a@b.c"));
  auto log = rows(conn, "SELECT business_id, entity, entity_id, action, detail, "
                        "length(at) AS at_len FROM activity_log ORDER BY id");
  // The members come out in alphabetical order, not in the order of the SELECT, because the row
  // objects are sorted by name.
  EXPECT_EQ(log.dump(),
            R"([{"action":"created","at_len":19,"business_id":2,"detail":"","entity":"business","entity_id":2},)"
            R"({"action":"sent","at_len":19,"business_id":2,"detail":"to a@b.c","entity":"invoice","entity_id":7}])");
}

// What a cache of figures relies on: every change gives a new version, whoever made it; reads,
// an empty transaction and a write that was rolled back leave it.
TEST_F(QueryTest, ContentVersionChangesWithEveryWriteAndOnlyThen) {
  auto version = [&] {
    auto v = conn.content_version();
    EXPECT_TRUE(v) << v.error().text();
    return v.value_or(Connection::ContentVersion{});
  };
  // A second connection to the same file, whose writes conn has to notice although it did not make
  // them.
  auto other = Connection::open(dir.path() / "t.db");
  ASSERT_TRUE(other);
  auto source = testing::open_app_db(dir.path() / "source.db");

  auto before = version();
  rows(conn, "SELECT * FROM businesses");
  ASSERT_TRUE(conn.execute_batch("BEGIN; COMMIT;"));
  // The update does run, but the rollback takes it back, so the version must be the old one.
  ASSERT_TRUE(conn.execute_batch("BEGIN; UPDATE businesses SET name='x' WHERE id=1; ROLLBACK;"));
  EXPECT_EQ(version(), before);

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // Run in order on the same data, each compared with the version after the one before, so a
  // source of change that goes unseen fails under its own name.
  const Change changes[] = {
      {"own write", [&] { ASSERT_TRUE(execute(conn, "UPDATE businesses SET name='Uno' WHERE id=1", {})); }},
      {"another connection's write", [&] { ASSERT_TRUE(other->execute_batch("UPDATE businesses SET name='Dos' WHERE id=2")); }},
      {"own transaction", [&] { ASSERT_TRUE(conn.execute_batch("BEGIN; DELETE FROM businesses WHERE id=3; COMMIT;")); }},
      {"a copy into it", [&] { ASSERT_TRUE(copy_database(source, conn)); }},
  };
  for (const auto& change : changes) {
    change.make();
    const auto after = version();
    EXPECT_NE(after, before) << change.what;
    // A second read with no change between must agree, which rules out a version that moves merely
    // by being asked for.
    EXPECT_EQ(version(), after) << change.what;
    before = after;
  }
}

// The commit listener hears each commit that wrote, and only those; a stop makes the running
// statement fail instead of finishing.
TEST_F(QueryTest, TheCommitListenerHearsWritesAndAStopInterrupts) {
  int commits = 0;
  conn.on_commit([&] { ++commits; });
  rows(conn, "SELECT * FROM businesses");
  ASSERT_TRUE(conn.execute_batch("BEGIN; SELECT count(*) FROM businesses; COMMIT;"));
  ASSERT_TRUE(conn.execute_batch("BEGIN; UPDATE businesses SET name='x' WHERE id=1; ROLLBACK;"));
  EXPECT_EQ(commits, 0);
  ASSERT_TRUE(execute(conn, "UPDATE businesses SET name='Uno' WHERE id=1", {}));
  // Two writes in one transaction make one commit, which brings the count from 1 to 2.
  ASSERT_TRUE(conn.execute_batch("BEGIN; DELETE FROM businesses WHERE id=3; UPDATE businesses SET name='y' WHERE id=2; COMMIT;"));
  EXPECT_EQ(commits, 2);
  conn.on_commit(nullptr);
  ASSERT_TRUE(execute(conn, "UPDATE businesses SET name='Dos' WHERE id=2", {}));
  EXPECT_EQ(commits, 2);

  // The recursion has no end condition, so the statement can end only by being interrupted.
  const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) SELECT count(*) FROM n";
  bool stop = true;
  // The condition is asked again while statements run and captures stop by reference, so clearing
  // the flag is enough to let the next query through.
  conn.interrupt_when([&] { return stop; });
  auto stopped = conn.execute_batch(endless);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "database error: interrupted");
  stop = false;
  // Business 3 was deleted above, which leaves two; the query also shows that the connection works
  // after an interruption.
  EXPECT_EQ(rows(conn, "SELECT count(*) AS n FROM businesses").dump(), R"([{"n":2}])");
  conn.interrupt_when(nullptr);
  EXPECT_TRUE(conn.execute_batch("SELECT count(*) FROM businesses"));
}

}  // namespace
}  // namespace tally::store
