// Transactions: commit, rollback on failure and on a failed COMMIT, and the shared lock.
#include "tally/store/transaction.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include "db_test_support.hpp"
#include "tally/store/db.hpp"

namespace tally::store {
namespace {

using testing::rows;

class TransactionTest : public ::testing::Test {
protected:
  testing::TempDir dir;
  Connection conn = testing::open_app_db(dir.path() / "t.db");

  std::int64_t count(std::string_view table) {
    return rows(conn, "SELECT count(*) AS n FROM " + std::string(table))[0]["n"];
  }
};

TEST_F(TransactionTest, CommittedChangesStayAndAnAbandonedOneRollsBack) {
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(conn.in_transaction());
    ASSERT_TRUE(execute(conn, "INSERT INTO businesses (name) VALUES (?1)", {"kept"}));
    ASSERT_TRUE(tx->commit());
  }
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(execute(conn, "INSERT INTO businesses (name) VALUES (?1)", {"dropped"}));
  }
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(rows(conn, "SELECT name FROM businesses").dump(), R"([{"name":"kept"}])");
}

TEST_F(TransactionTest, FailingBodyRollsBackItsActivityEntryAndReturnsTheFirstError) {
  auto result = with_transaction(conn, [&]() -> std::expected<std::int64_t, DbError> {
    if (auto r = execute(conn, "INSERT INTO businesses (id, name) VALUES (5, 'x')", {}); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = log_activity(conn, 5, "business", 5, "created", ""); !r) {
      return std::unexpected(r.error());
    }
    return std::unexpected(DbError::message("Business name is required"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Business name is required");
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(count("businesses"), 0);
  EXPECT_EQ(count("activity_log"), 0);

  auto ok = with_transaction(conn, [&]() -> std::expected<std::int64_t, DbError> {
    return execute(conn, "INSERT INTO businesses (name) VALUES ('y')", {});
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 1);
  EXPECT_EQ(count("businesses"), 1);
}

// A deferred foreign key is checked only at COMMIT, which then fails while the transaction is
// still open: the guard must roll it back and return the commit's error.
TEST_F(TransactionTest, FailedCommitRollsBack) {
  ASSERT_TRUE(conn.execute_batch(
      "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
      "CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
  auto tx = Transaction::begin(conn);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(execute(conn, "INSERT INTO child VALUES (?1)", {99}));
  auto committed = tx->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().text(), "database error: FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(count("child"), 0);
}

TEST_F(TransactionTest, BeginInsideATransactionFails) {
  auto outer = Transaction::begin(conn);
  ASSERT_TRUE(outer);
  auto inner = Transaction::begin(conn);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().text(),
            "database error: cannot start a transaction within a transaction");
}

// A holder that stops abnormally (here: throws) inside a transaction leaves the lock free and
// the connection outside any transaction, with its change undone.
TEST_F(TransactionTest, AbnormalStopReleasesTheLockAndTheTransaction) {
  Db shared(std::move(conn));
  try {
    auto c = shared.lock();
    auto tx = Transaction::begin(*c);
    ASSERT_TRUE(execute(*c, "INSERT INTO businesses (name) VALUES ('half')", {}));
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  auto c = shared.lock();
  EXPECT_FALSE(c->in_transaction());
  EXPECT_EQ(rows(*c, "SELECT count(*) AS n FROM businesses")[0]["n"], 0);
}

// Two connections on one file, as two launches of the program have: each transaction reads and
// then writes while the other commits in between. Every one of them must wait its turn through
// the busy timeout; none may fail with "database is locked".
TEST_F(TransactionTest, TwoConnectionsOnOneFileTakeTurns) {
  constexpr int per_connection = 100;
  std::vector<std::string> failures[2];
  auto work = [&](int which) {
    auto own = Connection::open(dir.path() / "t.db");
    ASSERT_TRUE(own);
    for (int i = 0; i < per_connection; ++i) {
      auto done = with_transaction(*own, [&]() -> std::expected<std::int64_t, DbError> {
        auto before = query_json_rows_no_params(*own, "SELECT count(*) AS n FROM businesses");
        if (!before) return std::unexpected(before.error());
        return execute(*own, "INSERT INTO businesses (name) VALUES (?1)", {"b" + std::to_string((*before)[0]["n"].get<int>())});
      });
      if (!done) failures[which].push_back(done.error().text());
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures[0], std::vector<std::string>{});
  EXPECT_EQ(failures[1], std::vector<std::string>{});
  EXPECT_EQ(count("businesses"), 2 * per_connection);
  // Each transaction saw every earlier commit: the names count up without a gap or a repeat.
  EXPECT_EQ(rows(conn, "SELECT count(DISTINCT name) AS n FROM businesses")[0]["n"], 2 * per_connection);
}

}  // namespace
}  // namespace tally::store
