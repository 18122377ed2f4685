// The pre-copy check of a staged backup database, on real files.
#include "tally/store/staged_database.hpp"

#include "tally/store/schema.hpp"

#include <fstream>

#include "db_test_support.hpp"

namespace tally::store {
namespace {

struct Case {
  const char* what;
  const char* setup;  // run on a migrated database of ours
  const char* want;   // "" for a pass
};

TEST(CheckStagedDatabase, PassesOursAndRefusesOtherSchemas) {
  const Case cases[] = {
      {"ours", "", ""},
      {"a trigger of its own", "CREATE TRIGGER t AFTER INSERT ON customers BEGIN DELETE FROM documents; END;",
       "This file is not a Tallyvane backup"},
      {"a view", "CREATE VIEW v AS SELECT * FROM businesses;", "This file is not a Tallyvane backup"},
      {"version 0 with our tables", "PRAGMA user_version = 0;", "This file is not a Tallyvane backup"},
      {"a newer program's version", "PRAGMA user_version = 2;", "This file is not a Tallyvane backup"},
      {"no businesses table", "DROP TABLE businesses;", "This file is not a Tallyvane backup"},
      // Tampered schemas that pass the version check: every screen would answer SQLite's errors.
      {"customers recreated without its columns",
       "PRAGMA foreign_keys = OFF; DROP TABLE customers; CREATE TABLE customers (id INTEGER PRIMARY KEY);",
       "This file is not a Tallyvane backup"},
      {"documents dropped", "PRAGMA foreign_keys = OFF; DROP TABLE documents;", "This file is not a Tallyvane backup"},
      {"settings refusing every row",
       "DROP TABLE settings; CREATE TABLE settings (business_id INTEGER NOT NULL, key TEXT NOT NULL, "
       "value TEXT NOT NULL, PRIMARY KEY (business_id, key), CHECK(0));",
       "This file is not a Tallyvane backup"},
      {"a column added", "ALTER TABLE items ADD COLUMN extra TEXT;", "This file is not a Tallyvane backup"},
      {"an index dropped", "DROP INDEX idx_activity_entity;", "This file is not a Tallyvane backup"},
      {"a table of its own", "CREATE TABLE notes (id INTEGER PRIMARY KEY);", "This file is not a Tallyvane backup"},
      {"a unique index of its own", "CREATE UNIQUE INDEX u ON customers(name);", "This file is not a Tallyvane backup"},
      {"a partial index", "CREATE INDEX p ON customers(name) WHERE name > 'm';", "This file is not a Tallyvane backup"},
      {"an index on an expression", "CREATE INDEX e ON customers(lower(name));", "This file is not a Tallyvane backup"},
      // What a later build may add for speed, and what ANALYZE writes, change no statement's outcome.
      {"a plain index of its own", "CREATE INDEX speed ON customers(business_id, name COLLATE NOCASE);", ""},
      {"statistics", "ANALYZE;", ""},
      // The read indexes the program adds at start-up (one of them partial) pass; one of that name
      // made otherwise does not.
      {"the program's read indexes", "SELECT 1;", ""},
      {"a read index made otherwise", "DROP INDEX idx_documents_open_invoices; CREATE INDEX idx_documents_open_invoices "
       "ON documents(business_id) WHERE json(notes) IS NOT NULL;", "This file is not a Tallyvane backup"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto file = dir.path() / "tallyvane.db";
    {
      auto conn = testing::open_app_db(file);
      ASSERT_TRUE(create_read_indexes(conn)) << c.what;  // as every start of the program leaves a file
      ASSERT_TRUE(conn.execute_batch(std::string("PRAGMA journal_mode = DELETE;") + c.setup)) << c.what;
    }
    auto checked = check_staged_database(file);
    if (*c.want == '\0') {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error().text();
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error().text(), c.want) << c.what;
    }
  }
}

TEST(CheckStagedDatabase, ReadsWithoutWritingAnything) {
  testing::TempDir dir;
  const auto file = dir.path() / "tallyvane.db";
  { auto conn = testing::open_app_db(file); }  // left in WAL mode, as the program leaves it
  const auto before = std::filesystem::last_write_time(file);
  ASSERT_TRUE(check_staged_database(file));
  EXPECT_EQ(std::filesystem::last_write_time(file), before);

  // A missing file is not created (a read-write open would make an empty database there).
  auto missing = check_staged_database(dir.path() / "none.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "database error: unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.db"));
}

// What SQLite says of a file that is no database, or is damaged, the restore says in its own words.
TEST(CheckStagedDatabase, AFileThatIsNoDatabaseOrDamagedIsRefusedInTheRestoresWords) {
  testing::TempDir dir;
  const auto junk = dir.path() / "junk.db";
  std::ofstream(junk) << std::string(4096, 'x');
  auto not_db = check_staged_database(junk);
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error().text(), "This file is not a Tallyvane backup");

  // The schema's own page overwritten past the file header.
  const auto damaged = dir.path() / "damaged.db";
  { auto conn = testing::open_app_db(damaged); ASSERT_TRUE(conn.execute_batch("PRAGMA journal_mode = DELETE;")); }
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    const std::string garbage(3996, '\x55');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  auto broken = check_staged_database(damaged);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "Backup file failed integrity check");
}

// Our schema in a file whose text is kept in UTF-16: its pages copied into the live file would
// leave every later statement failing.
TEST(CheckStagedDatabase, AFileInAnotherTextEncodingIsNotOurs) {
  testing::TempDir dir;
  const auto ours = dir.path() / "ours.db";
  const auto utf16 = dir.path() / "utf16.db";
  { auto conn = testing::open_app_db(ours); }
  {
    auto from = Connection::open(ours);
    auto into = Connection::open(utf16);
    ASSERT_TRUE(from && into);
    ASSERT_TRUE(into->execute_batch("PRAGMA encoding = 'UTF-16le';"));
    auto stmt = from->prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite%' ORDER BY rowid");
    ASSERT_TRUE(stmt);
    std::string schema = "PRAGMA user_version = " + std::to_string(migrations().back().version) + ";";
    while (stmt->step().value_or(false)) schema += std::string(stmt->row().as_text(0)) + ";";
    ASSERT_TRUE(into->execute_batch(schema));
  }
  auto checked = check_staged_database(utf16);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "This file is not a Tallyvane backup");
}

}  // namespace
}  // namespace tally::store
