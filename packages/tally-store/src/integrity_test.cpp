// A damaged database: finding the damage, and refusing writes while reads go on.
#include "tally/store/integrity.hpp"

#include "db_test_support.hpp"
#include "tally/store/transaction.hpp"

namespace tally::store {
namespace {

using testing::open_app_db;
using testing::rows;

// Tests find_damage on a sound and on a garbled file, and the switch that makes a connection
// refuse writes. SetUp writes a small database and closes its connection on return, so each test
// starts with a file that nothing holds open. The garbled page belongs to activity_log, which
// leaves customers readable.
class IntegrityTest : public ::testing::Test {
protected:
  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "t.db";

  void SetUp() override {
    auto conn = open_app_db(file);
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO businesses (id, name) VALUES (1, 'Acme');"
        "INSERT INTO customers (business_id, name) VALUES (1, 'Ada'), (1, 'Bob');"
        "INSERT INTO activity_log (business_id, entity, entity_id, action, detail) VALUES (1, 'x', 1, 'y', 'z');"));
  }
};

TEST_F(IntegrityTest, ASoundFileHasNoDamage) {
  auto found = find_damage(file);
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(*found, std::nullopt);
}

TEST_F(IntegrityTest, AGarbledPageIsFoundWhileOtherTablesStillRead) {
  testing::damage_table(file, "activity_log");
  auto found = find_damage(file);
  // Damage is an answer and not a failure: the call succeeds and the optional inside holds the
  // description.
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_TRUE(found->has_value());
  // The wording is SQLite's own, so the test asks only that there is some.
  EXPECT_FALSE((*found)->empty());

  auto conn = Connection::open(file);
  EXPECT_EQ(rows(*conn, "SELECT name FROM customers ORDER BY name").dump(), R"([{"name":"Ada"},{"name":"Bob"}])");
}

TEST_F(IntegrityTest, RefusedWritesFailWithTheSentenceAndReadsGoOn) {
  auto conn = Connection::open(file);
  ASSERT_TRUE(conn->refuse_writes("Restore a backup"));
  EXPECT_EQ(conn->write_refusal(), "Restore a backup");

  const auto refused = DbError::message("Restore a backup");
  // The three ways to write, a single statement, a batch and a transaction's begin, must give the
  // same error.
  EXPECT_EQ(execute(*conn, "INSERT INTO customers (business_id, name) VALUES (1, 'Cy')", {}).error(), refused);
  EXPECT_EQ(conn->execute_batch("DELETE FROM customers").error(), refused);
  EXPECT_EQ(Transaction::begin(*conn).error(), refused);
  // Still the two customers from SetUp, so neither the insert nor the delete took effect.
  EXPECT_EQ(rows(*conn, "SELECT count(*) AS n FROM customers")[0]["n"], 2);
  // Other failures keep their own text.
  EXPECT_EQ(conn->execute_batch("SELECT * FROM nowhere").error().text(), "database error: no such table: nowhere");

  ASSERT_TRUE(conn->allow_writes());
  EXPECT_EQ(conn->write_refusal(), std::nullopt);
  EXPECT_TRUE(execute(*conn, "INSERT INTO customers (business_id, name) VALUES (1, 'Cy')", {}));
}

}  // namespace
}  // namespace tally::store
