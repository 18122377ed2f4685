// Schema version 1, the migration and the restore into the live connection.
#include "tally/store/schema.hpp"

#include <fstream>
#include <thread>
#include <vector>

#include "db_test_support.hpp"

namespace tally::store {
namespace {

using testing::open_app_db;
using testing::rows;

// Runs migrate and restore_database_from_file on real SQLite files in temporary folders, then
// reads the outcome back with plain SQL. The migration tests start from bare Connection::open
// files, whereas both fixtures start from open_app_db, so their tables exist before the first
// insert. The restore tests reach the live connection through Db::lock and let go of each lock
// before the next call that is handed live or locks it. Expected error texts, table counts and
// column counts are literals, so a schema or wording change has to be made here too.
std::int64_t version(Connection& conn) {
  return rows(conn, "PRAGMA user_version")[0]["user_version"];
}

// No name filter: an internal table such as sqlite_sequence would be counted as well, and a table
// added to the schema changes the 17 expected below.
std::int64_t table_count(Connection& conn) {
  return rows(conn, "SELECT count(*) AS n FROM sqlite_master WHERE type='table'")[0]["n"];
}

TEST(Migrate, CreatesVersionOneOnceAndLeavesNewerFilesAlone) {
  testing::TempDir dir;
  auto conn = Connection::open(dir.path() / "t.db");
  ASSERT_TRUE(conn);
  // SQLite gives a new file user_version 0, the state from which migrate runs its first entry.
  EXPECT_EQ(version(*conn), 0);
  ASSERT_TRUE(migrate(*conn));
  EXPECT_EQ(version(*conn), 1);
  EXPECT_EQ(table_count(*conn), 17);
  ASSERT_TRUE(migrate(*conn));  // nothing to do: no "table already exists"
  EXPECT_EQ(version(*conn), 1);

  auto newer = Connection::open(dir.path() / "newer.db");
  // 2 is above the newest migration. The file has no tables, so a count still at 0 afterwards
  // proves that migrate did not run entry 1 on it either.
  ASSERT_TRUE(newer->execute_batch("PRAGMA user_version = 2"));
  ASSERT_TRUE(migrate(*newer));
  EXPECT_EQ(version(*newer), 2);
  EXPECT_EQ(table_count(*newer), 0);
}

// Several launches on one new data folder at once: all switch it to WAL, one makes the schema, the
// others wait for it and then find it made.
TEST(Migrate, ConcurrentLaunchesOnANewFileAllSucceed) {
  testing::TempDir dir;
  constexpr int launches = 6;
  // One slot per thread, allocated up front: each thread writes its own element, so no lock is
  // needed. A slot left empty means that launch succeeded.
  std::vector<std::string> errors(launches);
  std::vector<std::thread> threads;
  for (int i = 0; i < launches; ++i) {
    // i is captured by value because the loop goes on changing it; the references stay valid
    // because the threads are joined before dir and errors go away.
    threads.emplace_back([&, i] {
      auto conn = Connection::open(dir.path() / "t.db");
      // The cast to void lets one statement store the error and leave the lambda, which returns
      // nothing. The prefix tells which step failed.
      if (!conn) return void(errors[i] = "open: " + conn.error().text());
      if (auto wal = conn->use_wal(); !wal) return void(errors[i] = "wal: " + wal.error().text());
      if (auto migrated = migrate(*conn); !migrated) errors[i] = "migrate: " + migrated.error().text();
    });
  }
  // errors may be read only after the joins, which order every thread's write before the
  // comparison.
  for (auto& t : threads) t.join();
  EXPECT_EQ(errors, std::vector<std::string>(launches));
  auto conn = Connection::open(dir.path() / "t.db");
  EXPECT_EQ(version(*conn), 1);
  EXPECT_EQ(table_count(*conn), 17);
}

TEST(Migrate, AFailingEntryIsRolledBackWhole) {
  testing::TempDir dir;
  auto conn = Connection::open(dir.path() / "t.db");
  // Takes the name businesses while the version stays 0, so migrate does run entry 1 and fails
  // partway through it.
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE businesses (id INTEGER PRIMARY KEY)"));
  auto migrated = migrate(*conn);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().text(), "database error: table businesses already exists");
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(version(*conn), 0);
  EXPECT_EQ(table_count(*conn), 1);  // app_meta, created before the failure, is gone too
}

// Each test gets its own migrated file holding one business, one customer, invoice 1 and credit
// note 2. The invoice has two lines, one payment and one credit application, which the delete test
// counts on.
class SchemaTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Parents go in before the rows that refer to them, because foreign keys are enforced on this
    // connection. The fixed ids are what the tests select and delete by.
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO businesses (id, name) VALUES (1, 'Acme');"
        "INSERT INTO customers (id, business_id, name) VALUES (1, 1, 'C');"
        "INSERT INTO documents (id, business_id, kind, number, customer_id, issue_date, currency)"
        "  VALUES (1, 1, 'invoice', 'INV-1', 1, '2024-01-01', 'USD'),"
        "         (2, 1, 'credit_note', 'CN-1', 1, '2024-01-02', 'USD');"
        "INSERT INTO document_lines (document_id, position) VALUES (1, 0), (1, 1);"
        "INSERT INTO payments (business_id, document_id, date, amount) VALUES (1, 1, '2024-01-03', 5);"
        "INSERT INTO credit_applications (credit_note_id, invoice_id, amount, date)"
        "  VALUES (2, 1, 3, '2024-01-04');"));
  }
  testing::TempDir dir;
  // Declared after dir, so the folder exists when the file is opened and the connection closes
  // before dir is destroyed.
  Connection conn = open_app_db(dir.path() / "t.db");
};

TEST_F(SchemaTest, DefaultsOfABusinessRow) {
  auto b = rows(conn, "SELECT * FROM businesses WHERE id = 1")[0];
  // SQLite has no array type; the row arrives here with the column already turned into a JSON
  // array, not as text.
  EXPECT_EQ(b["extra_ids"], nlohmann::json::array());
  EXPECT_EQ(b["currency"], "USD");
  EXPECT_EQ(b["locale"], "en-US");
  EXPECT_EQ(b["date_format"], "MMM D, YYYY");
  EXPECT_EQ(b["payment_terms_days"], 30);
  EXPECT_EQ(b["quote_validity_days"], 30);
  EXPECT_EQ(b["price_mode"], "exclusive");
  EXPECT_EQ(b["tax_rounding"], "per_line");
  // The value depends on the clock, so just its length is checked: "2024-01-01 00:00:00" has 19
  // characters.
  EXPECT_EQ(b["created_at"].get<std::string>().size(), 19u);
  EXPECT_TRUE(b["archived_at"].is_null());
  EXPECT_EQ(b.size(), 29u);

  auto d = rows(conn, "SELECT * FROM documents WHERE id = 1")[0];
  EXPECT_EQ(d["status"], "draft");
  EXPECT_EQ(d["taxes_json"], nlohmann::json::array());
  EXPECT_EQ(d["language"], "en");
  EXPECT_EQ(d.size(), 37u);
}

TEST_F(SchemaTest, ConstraintsAndForeignKeys) {
  // Business 1 and customer 1 exist and R-1 is unused, which leaves the kind as the one value to
  // refuse.
  auto bad_kind = execute(conn,
                          "INSERT INTO documents (business_id, kind, number, customer_id, "
                          "issue_date, currency) VALUES (1, 'receipt', 'R-1', 1, '2024-01-01', 'USD')",
                          {});
  ASSERT_FALSE(bad_kind);
  EXPECT_TRUE(bad_kind.error().text().starts_with("database error: CHECK constraint failed"))
      << bad_kind.error().text();

  // Repeats business 1, invoice, INV-1 from SetUp. The key spans all three columns, so the same
  // number under another kind or business would not collide.
  auto dup_number = execute(conn,
                            "INSERT INTO documents (business_id, kind, number, customer_id, "
                            "issue_date, currency) VALUES (1, 'invoice', 'INV-1', 1, '2024-01-01', 'USD')",
                            {});
  ASSERT_FALSE(dup_number);
  EXPECT_EQ(dup_number.error().text(),
            "database error: UNIQUE constraint failed: documents.business_id, documents.kind, "
            "documents.number");

  // A customer that documents refer to cannot be deleted.
  auto del_customer = execute(conn, "DELETE FROM customers WHERE id = 1", {});
  ASSERT_FALSE(del_customer);
  EXPECT_EQ(del_customer.error().text(), "database error: FOREIGN KEY constraint failed");

  // Deleting the invoice takes its lines, payments and credit applications with it.
  ASSERT_TRUE(execute(conn, "DELETE FROM documents WHERE id = 1", {}));
  // The sum was 2 + 1 + 1 = 4 before the delete. The credit application goes although credit note
  // 2 stays, because its invoice_id names the deleted invoice.
  EXPECT_EQ(rows(conn, "SELECT (SELECT count(*) FROM document_lines) + (SELECT count(*) FROM "
                       "payments) + (SELECT count(*) FROM credit_applications) AS n")[0]["n"],
            0);

  // Deleting a category leaves its expenses without one.
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO expense_categories (id, business_id, name) VALUES (1, 1, 'Rent');"
      "INSERT INTO expenses (business_id, date, category_id, amount, currency)"
      "  VALUES (1, '2024-01-01', 1, 100, 'USD');"
      "DELETE FROM expense_categories WHERE id = 1;"));
  EXPECT_TRUE(rows(conn, "SELECT category_id FROM expenses")[0]["category_id"].is_null());
}

// The live database starts with the single business 'Live', so the list of names shows which
// database is in place after a restore.
class RestoreTest : public ::testing::Test {
protected:
  testing::TempDir dir;
  Db live{open_app_db(dir.path() / "live.db")};

  void SetUp() override {
    auto c = live.lock();
    ASSERT_TRUE(c->execute_batch("INSERT INTO businesses (name) VALUES ('Live')"));
  }
  // Takes the lock itself, so the tests call it after their own lock has gone out of scope. ORDER
  // BY id keeps the dumped text comparable.
  nlohmann::json live_names() {
    auto c = live.lock();
    return rows(*c, "SELECT name FROM businesses ORDER BY id");
  }
};

TEST_F(RestoreTest, CopiesAGoodBackupIntoTheLiveConnection) {
  {
    auto backup = open_app_db(dir.path() / "staged.db");
    ASSERT_TRUE(backup.execute_batch(
        "INSERT INTO businesses (name) VALUES ('Restored A'), ('Restored B')"));
  }
  {
    // A statement of the live connection's cache stays valid across the copy.
    auto c = live.lock();
    // Same SQL text as in live_names, which must return the restored rows afterwards and not
    // 'Live'.
    ASSERT_TRUE(query_json_rows_no_params(*c, "SELECT name FROM businesses ORDER BY id"));
  }
  ASSERT_TRUE(restore_database_from_file(live, dir.path() / "staged.db"));
  EXPECT_EQ(live_names().dump(), R"([{"name":"Restored A"},{"name":"Restored B"}])");
  auto c = live.lock();
  EXPECT_EQ(version(*c), 1);
}

TEST_F(RestoreTest, RefusesFilesThatAreNotBackups) {
  // A missing file is created empty, passes the integrity check and is no backup.
  auto missing = restore_database_from_file(live, dir.path() / "missing.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "This file is not a Tallyvane backup");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "missing.db"));

  // The temporary stream closes at the end of this statement, so all 8192 bytes are written before
  // the restore opens the file. They lack SQLite's header, hence no database at all.
  std::ofstream(dir.path() / "junk.db") << std::string(8192, 'j');
  auto junk = restore_database_from_file(live, dir.path() / "junk.db");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().text(), "This file is not a Tallyvane backup");

  EXPECT_EQ(live_names().dump(), R"([{"name":"Live"}])");
}

// An index whose definition no longer matches its content: integrity_check reports rows, not an
// error, and the restore refuses before touching the live database.
TEST_F(RestoreTest, RefusesADamagedDatabase) {
  {
    auto backup = open_app_db(dir.path() / "damaged.db");
    // The index is built on the names A and B, then its definition is switched to city, whose
    // values are z and y. The stored entries no longer match the rows. sqlite_master accepts the
    // UPDATE only while writable_schema is on.
    ASSERT_TRUE(backup.execute_batch(
        "INSERT INTO businesses (name, city) VALUES ('A', 'z'), ('B', 'y');"
        "CREATE INDEX idx_name ON businesses(name);"
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = 'CREATE INDEX idx_name ON businesses(city)' "
        "  WHERE name = 'idx_name';"
        "PRAGMA writable_schema = OFF;"));
  }
  auto damaged = restore_database_from_file(live, dir.path() / "damaged.db");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text(), "Backup file failed integrity check");
  EXPECT_EQ(live_names().dump(), R"([{"name":"Live"}])");
}

// A file with a businesses table but version 0: the copy completes, the migration then fails on
// the existing table, and the previous database is put back, still usable.
TEST_F(RestoreTest, MigrationFailureAfterTheCopyPutsThePreviousDatabaseBack) {
  {
    // Opened without open_app_db, which would have migrated the file and left no conflict.
    auto old = Connection::open(dir.path() / "v0.db");
    ASSERT_TRUE(old->execute_batch(
        "CREATE TABLE businesses (id INTEGER PRIMARY KEY, name TEXT);"
        "INSERT INTO businesses (name) VALUES ('Old');"));
  }
  auto restored = restore_database_from_file(live, dir.path() / "v0.db");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().text(), "database error: table businesses already exists");
  // 'Old' had already been copied in when the migration failed, so finding 'Live' here proves the
  // rollback.
  EXPECT_EQ(live_names().dump(), R"([{"name":"Live"}])");
  {
    auto c = live.lock();
    // The version must come back along with the rows: the copied file had 0.
    EXPECT_EQ(version(*c), 1);
    EXPECT_FALSE(c->in_transaction());
    ASSERT_TRUE(c->execute_batch("INSERT INTO businesses (name) VALUES ('After')"));
  }
  EXPECT_EQ(live_names().dump(), R"([{"name":"Live"},{"name":"After"}])");
}

// Restoring is how a user leaves the damaged state: the copy goes in and writes work again.
TEST_F(RestoreTest, ARestoreLiftsTheRefusalOfWrites) {
  {
    auto backup = open_app_db(dir.path() / "staged.db");
    ASSERT_TRUE(backup.execute_batch("INSERT INTO businesses (name) VALUES ('Restored')"));
  }
  {
    auto c = live.lock();
    ASSERT_TRUE(c->refuse_writes("Damaged"));
  }
  ASSERT_TRUE(restore_database_from_file(live, dir.path() / "staged.db"));
  EXPECT_EQ(live_names().dump(), R"([{"name":"Restored"}])");
  auto c = live.lock();
  // Checks the stored reason first, then a real write, since clearing the one need not prove the
  // other.
  EXPECT_EQ(c->write_refusal(), std::nullopt);
  EXPECT_TRUE(c->execute_batch("INSERT INTO businesses (name) VALUES ('After')"));
}

}  // namespace
}  // namespace tally::store
