// The set-up step against real folders and database files.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tally/app/config.hpp"
#include "tally/books/today.hpp"
#include "tally/store/query.hpp"
#include "test_support.hpp"

namespace tally::app {
namespace {

using testing::RecordingHost;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestApp;

nlohmann::json query(App& app, std::string_view sql) {
  auto conn = app.state().db->lock();
  return store::testing::rows(*conn, sql);
}

// Changes the current folder for one test.
class ScopedCwd {
public:
  // old_ is initialised before the body changes the folder, so it holds the folder to go back to.
  // The current folder belongs to the whole process, background threads included.
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Tests declare this after the TempDir and before the app. Destruction runs in reverse, so the
  // app shuts down while its relative paths still resolve, and the process leaves the folder
  // before the TempDir goes.
  ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
  std::filesystem::path old_;
};

TEST(SetupApp, FreshFolderGetsTheWholeSchema) {
  TestApp t;
  EXPECT_TRUE(std::filesystem::is_directory(t.dir.path() / "files"));
  EXPECT_TRUE(std::filesystem::is_regular_file(t.dir.path() / "tallyvane.db"));
  EXPECT_EQ(t.app->state().data_dir, t.dir.path());

  // Ordering by rowid lists the tables as they were created, so the comparison below fixes their
  // order as well as their names. A table added to the schema has to be added to the list at its
  // place.
  auto tables = query(*t.app,
                      "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid");
  std::vector<std::string> names;
  for (auto& row : tables) names.push_back(row["name"]);
  const std::vector<std::string> want = {
      "app_meta",        "businesses",     "settings",           "tax_rates",
      "customers",       "items",          "number_sequences",   "documents",
      "document_lines",  "payments",       "credit_applications", "recurring_profiles",
      "recurring_runs",  "expense_categories", "expenses",       "email_log",
      "activity_log"};
  EXPECT_EQ(names, want);

  // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY constraints have no SQL text, so
  // the condition leaves them out. Set-up merely prints a message when the read indexes cannot be
  // created; this exact list turns a missing one into a failure.
  auto indexes = query(*t.app,
                       "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                       "ORDER BY name");
  std::vector<std::string> index_names;
  for (auto& row : indexes) index_names.push_back(row["name"]);
  EXPECT_EQ(index_names, (std::vector<std::string>{
                             "idx_activity_entity", "idx_customers_business",
                             "idx_documents_business_kind", "idx_documents_customer",
                             "idx_documents_figures", "idx_documents_open_invoices",
                             "idx_lines_document", "idx_payments_document"}));

  // user_version and the WAL mode are stored in the file, while foreign_keys, synchronous and
  // cache_size belong to a connection and have to be set at each open.
  EXPECT_EQ(query(*t.app, "PRAGMA user_version")[0]["user_version"], 1);
  EXPECT_EQ(query(*t.app, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(query(*t.app, "PRAGMA foreign_keys")[0]["foreign_keys"], 1);
  EXPECT_EQ(query(*t.app, "PRAGMA synchronous")[0]["synchronous"], 1);  // NORMAL
  // A negative cache_size counts KiB instead of pages, so the limit does not depend on the page
  // size: 131072 / 1024 = 128.
  EXPECT_EQ(query(*t.app, "PRAGMA cache_size")[0]["cache_size"], -131072);  // 128 MiB
}

TEST(SetupApp, ReopensAnExistingDatabaseWithItsData) {
  TempDir dir;
  ScopedEnv env("TALLYVANE_DATA_DIR", dir.path().string());
  RecordingHost host;
  {
    auto app = setup_app(host);
    ASSERT_TRUE(app) << app.error();
    // Declared after app, so the guard is released before App's destructor runs; that destructor
    // takes the same lock when it has a commit hook to remove.
    auto conn = (*app)->state().db->lock();
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO businesses (name) VALUES (?1)", {"Acme"}));
  }
  // The second start runs the migration and the index creation again over the same file; both have
  // to leave existing rows alone.
  auto app = setup_app(host);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(query(**app, "SELECT name FROM businesses")[0]["name"], "Acme");
}

// After start-up the blocking pool computes each business's dashboard in its own currency and
// keeps it, so that the home screen's first call finds it; what it keeps is the fresh answer.
TEST(SetupApp, StartUpKeepsEachBusinesssDashboard) {
  TempDir dir;
  ScopedEnv env("TALLYVANE_DATA_DIR", dir.path().string());
  RecordingHost host;
  std::vector<std::int64_t> ids;
  {
    // Warm-up is off while the rows are written. The second start below, which leaves that option
    // at its default, is the one being tested.
    auto app = setup_app(host, {.scheduler = false, .warm_page_cache = false});
    ASSERT_TRUE(app) << app.error();
    auto conn = (*app)->state().db->lock();
    for (const char* currency : {"EUR", "GBP"}) {
      ASSERT_TRUE(store::execute(*conn, "INSERT INTO businesses (name, currency) VALUES ('B', ?1)", {currency}));
      // Read at once, because the customer insert that follows changes last_insert_rowid().
      ids.push_back(conn->last_insert_rowid());
      ASSERT_TRUE(store::execute(*conn, "INSERT INTO customers (business_id, name) VALUES (?1, 'C')", {ids.back()}));
      // Here last_insert_rowid() is the customer's id, as that was the latest insert; the business
      // id comes from ids.
      ASSERT_TRUE(store::execute(*conn,
                                 "INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, "
                                 "due_date, currency, total) VALUES (?1, 'invoice', 'N-1', 'sent', ?2, '2020-01-01', "
                                 "'2020-01-31', ?3, 1234)",
                                 {ids.back(), conn->last_insert_rowid(), currency}));
    }
  }
  auto app = setup_app(host, {.scheduler = false});
  ASSERT_TRUE(app) << app.error();
  auto& state = (*app)->state();
  const std::string day = books::today().to_string();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The currency in the key must be the business's own, so it follows the insertion order above:
    // EUR for the first id, GBP for the second.
    const books::DashboardCache::Key key{ids[i], i == 0 ? "EUR" : "GBP", day};
    std::optional<nlohmann::json> kept;
    // Warm-up runs on the blocking pool after setup_app has returned, so the entry may not be
    // there yet. 1000 tries with 10 ms between them wait about ten seconds before the test gives
    // up.
    for (int tries = 0; tries < 1000 && !kept; ++tries) {
      // The guard is a temporary that ends with this statement, so the warm-up can take the
      // connection between tries. The version is read anew each time because the lookup needs the
      // current one.
      auto version = state.db->lock()->content_version();
      ASSERT_TRUE(version);
      kept = state.dashboard_cache->find(key, *version);
      if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(kept) << "business " << ids[i];
    // An empty cache makes dashboard() compute its answer from the database, so the comparison is
    // not between the kept entry and itself.
    books::DashboardCache none;
    auto fresh = books::dashboard(*state.db, none, ids[i], std::nullopt);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*kept, *fresh);
    // Each business has one sent invoice of 1234 and no payment, so the whole total is
    // outstanding. A sum of 2468 would mean that the two businesses were mixed.
    EXPECT_EQ((*kept)["outstanding"], 1234);
  }
}

// A page of one table overwritten with garbage: start-up goes on, the check finds it in the
// background, writes are refused with a sentence pointing to a backup, reads of sound tables go
// on, and the page is told. Restoring a backup then brings writes back.
TEST(SetupApp, ADamagedDatabaseIsReportedAndRefusesWritesWhileReadsGoOn) {
  TempDir dir;
  TempDir backups;
  ScopedEnv env("TALLYVANE_DATA_DIR", dir.path().string());
  RecordingHost host;
  std::expected<std::unique_ptr<App>, std::string> app;
  // Captures app by reference, so it reaches whichever App is current across the restart below. It
  // must not be called between the reset and the next setup_app, when the pointer is null. A
  // command may reply from another thread, hence the wait; if no reply comes, the caller gets a
  // default Reply.
  auto call = [&](std::string_view name, nlohmann::json args) {
    testing::ReplyBox box;
    EXPECT_TRUE(dispatch_command(**app, name, std::move(args), box.fn()));
    auto reply = box.wait();
    return reply ? *reply : testing::Reply{};
  };
  host.chosen.insert(backups.path().string());
  std::string archive;
  {
    app = setup_app(host, {.scheduler = false});
    ASSERT_TRUE(app) << app.error();
    {
      auto conn = (*app)->state().db->lock();
      ASSERT_TRUE(conn->execute_batch(
          "INSERT INTO businesses (id, name) VALUES (1, 'Acme');"
          "INSERT INTO customers (business_id, name) VALUES (1, 'Ada'), (1, 'Bob');"
          "INSERT INTO activity_log (business_id, entity, entity_id, action, detail) VALUES (1, 'x', 1, 'y', 'z');"));
    }
    // Taken while the file is still sound. The reply's value is the archive's path, which the
    // restore at the end needs.
    auto made = call("backup_now", {{"folder", backups.path().string()}});
    ASSERT_TRUE(made.ok) << made.text;
    archive = made.value.get<std::string>();
    // Closes the database before its file is altered, so no open connection still holds the sound
    // page in its cache.
    app->reset();
  }
  store::testing::damage_table(dir.path() / "tallyvane.db", "activity_log");

  // Drops the events of the first start, so that the check of front() at the end sees those of the
  // damaged start alone.
  host.events.clear();
  app = setup_app(host, {.scheduler = false});
  ASSERT_TRUE(app) << app.error();
  bool damaged = false;
  // setup_app succeeds on the damaged file because the check runs in the background, so bootstrap
  // is asked repeatedly, for up to 200 × 50 ms = 10 seconds.
  for (int i = 0; i < 200 && !damaged; ++i) {
    damaged = call("bootstrap", nlohmann::json::object()).value["database_damaged"] == true;
    if (!damaged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(damaged);

  auto customers = call("list_customers", {{"business_id", 1}});
  ASSERT_TRUE(customers.ok) << customers.text;
  EXPECT_EQ(customers.value.size(), 2u);
  // Three different write commands, each of which would succeed on a sound file. The error text
  // must be exactly the message that the background check handed to refuse_writes.
  for (auto [name, args] : {std::pair<const char*, nlohmann::json>{"save_customer", {{"business_id", 1}, {"input", {{"name", "Cy"}}}}},
                            {"set_app_setting", {{"key", "appearance"}, {"value", "dark"}}},
                            {"archive_customer", {{"business_id", 1}, {"id", 1}, {"archived", true}}}}) {
    auto refused = call(name, args);
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(refused.value, damaged_database_message) << name;
  }
  // One count covers two of the refused commands: saving Cy alone would give 3, and archiving
  // customer 1 alone would give 1.
  EXPECT_EQ(query(**app, "SELECT count(*) AS n FROM customers WHERE archived_at IS NULL")[0]["n"], 2);
  // A backup of the damaged file could prune sound archives to make room for itself.
  EXPECT_EQ(call("backup_now", {{"folder", backups.path().string()}}).value, damaged_database_message);

  // The way out: the damaged file goes to the safety copies as it is, and the backup comes back.
  host.chosen.insert(archive);
  auto restored = call("restore_backup", {{"path", archive}});
  ASSERT_TRUE(restored.ok) << restored.text;
  // The reply to a restore is the path of the safety copy made of the replaced file.
  EXPECT_TRUE(std::filesystem::exists(restored.value.get<std::string>()));
  // The damaged state has to end with the restore itself, without another start.
  EXPECT_EQ(call("bootstrap", nlohmann::json::object()).value["database_damaged"], false);
  EXPECT_TRUE(call("save_customer", {{"business_id", 1}, {"input", {{"name", "Cy"}}}}).ok);

  app->reset();  // waits for the background check to finish its work
  // The damage report must come first, ahead of anything the restore or the later save may have
  // emitted.
  EXPECT_EQ(host.events.front(), (std::pair<std::string, nlohmann::json>{"data-changed", "database-damaged"}));
}

// What a backup or restore killed midway left is swept at the next start, in the background.
TEST(SetupApp, StartUpSweepsWhatAKilledBackupOrRestoreLeft) {
  TempDir tmp;
  // Set before setup_app, which looks up the temporary folder on the calling thread and hands the
  // result to the sweep.
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  TempDir data;
  const auto staging = tmp.path() / "tallyvane-restore-1772373909120-Zz09aB";
  const auto waiting = data.path() / "files" / "logos" / ".tallyvane-restore-x9Y8z7";
  const auto partial = data.path() / "safety-backups" / ".Tallyvane-backup-2026-03-01_150509.zip.partial";
  // Creating the parent folders makes staging a folder with a database file inside, while the
  // other two leftovers are plain files. Together they cover the temporary folder, the data
  // folder's files and the safety copies.
  for (const auto& file : {staging / "tallyvane.db", waiting, partial}) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "left";
  }
  ScopedEnv env("TALLYVANE_DATA_DIR", data.path().string());
  RecordingHost host;
  auto app = setup_app(host, {.scheduler = false});
  ASSERT_TRUE(app) << app.error();
  // The sweep runs on the blocking pool, so the test polls for up to 500 × 10 ms = 5 seconds and
  // then lets the checks below report what is left.
  for (int i = 0; i < 500 && (std::filesystem::exists(staging) || std::filesystem::exists(waiting) ||
                              std::filesystem::exists(partial));
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_FALSE(std::filesystem::exists(waiting));
  EXPECT_FALSE(std::filesystem::exists(partial));
  // The sweep removes the leftover file but keeps the folder it lay in.
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "files" / "logos"));
}

TEST(SetupApp, NonDatabaseFileFailsWithTheDatabaseText) {
  TempDir dir;
  // The file needs content: SQLite takes an empty file for a new database, whereas 4096 bytes of
  // 'x' fail its header check.
  std::ofstream(dir.path() / "tallyvane.db") << std::string(4096, 'x');
  ScopedEnv env("TALLYVANE_DATA_DIR", dir.path().string());
  RecordingHost host;
  auto app = setup_app(host);
  ASSERT_FALSE(app);
  // The text has two layers: setup_app puts "Could not open database: " before the error's own
  // text, which starts with "database error: ".
  EXPECT_EQ(app.error(), "Could not open database: database error: file is not a database");
}

TEST(SetupApp, FilesFolderBlockedByAFileFailsWithTheSystemText) {
  TempDir dir;
  // A plain file named "files" makes create_directories fail, and setup_app returns before it
  // opens the database. The message is the system's, so the test checks just that there is one and
  // that it lacks the database prefix.
  std::ofstream(dir.path() / "files") << "in the way";
  ScopedEnv env("TALLYVANE_DATA_DIR", dir.path().string());
  RecordingHost host;
  auto app = setup_app(host);
  ASSERT_FALSE(app);
  EXPECT_FALSE(app.error().empty());
  EXPECT_FALSE(app.error().starts_with("Could not open database"));
}

TEST(SetupApp, MissingDataFolderIsCreatedWithItsParents) {
  TempDir dir;
  // SQLite does not create missing folders, so setup_app creates "files" with all its parents
  // before it opens the database.
  const auto nested = dir.path() / "a" / "b" / "data";
  ScopedEnv env("TALLYVANE_DATA_DIR", nested.string());
  RecordingHost host;
  auto app = setup_app(host);
  ASSERT_TRUE(app) << app.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(nested / "tallyvane.db"));
  EXPECT_TRUE(std::filesystem::is_directory(nested / "files"));
}

TEST(SetupApp, EmptyDataDirMeansTheCurrentFolder) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // An empty value still counts as set, unlike an empty XDG_DATA_HOME. The joined paths become
  // "files" and "tallyvane.db", which resolve against the current folder.
  ScopedEnv env("TALLYVANE_DATA_DIR", "");
  RecordingHost host;
  auto app = setup_app(host);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->state().data_dir, std::filesystem::path(""));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "tallyvane.db"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "files"));
}

// The data folder's name must not act as a SQLite URI: here it would ask for a read-only open
// of another file. The folder is taken literally and the database lands inside it.
TEST(SetupApp, DataDirThatLooksLikeAUriIsTakenLiterally) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // Joined with the file name this gives "file:other.db?mode=ro&x=/tallyvane.db". Read as a URI it
  // would name other.db, opened read-only, and the trailing "x=" would swallow the rest as an
  // unused parameter.
  const std::string odd = "file:other.db?mode=ro&x=";
  ScopedEnv env("TALLYVANE_DATA_DIR", odd);
  RecordingHost host;
  auto app = setup_app(host);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->state().data_dir, std::filesystem::path(odd));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / odd / "tallyvane.db"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.db"));
  // Writable, so not opened read-only.
  auto conn = (*app)->state().db->lock();
  EXPECT_TRUE(store::execute(*conn, "INSERT INTO businesses (name) VALUES ('x')", {}));
}

TEST(ResolveDataDir, ChoosesTheFolderFromTheEnvironment) {
  const std::string ident(app_identifier);
  struct Case {
    const char* what;
    std::optional<std::string> data_dir, xdg, home;
    std::string want;
  };
  // Each row gives the three variables and the folder expected from them; nullopt means unset,
  // which is not the same as empty. The spaces and the trailing slash in the first row must
  // survive, as the value is neither trimmed nor normalised.
  const Case cases[] = {
      {"set value used unchanged", " ./x/ ", "/xdg", "/home/u", " ./x/ "},
      {"relative value kept relative", "rel/dir", std::nullopt, "/home/u", "rel/dir"},
      {"unset: XDG_DATA_HOME", std::nullopt, "/xdg", "/home/u", "/xdg/" + ident},
      {"unset, no XDG: home", std::nullopt, std::nullopt, "/home/u",
       "/home/u/.local/share/" + ident},
      {"empty XDG ignored", std::nullopt, "", "/home/u", "/home/u/.local/share/" + ident},
      {"relative XDG ignored", std::nullopt, "rel", "/home/u", "/home/u/.local/share/" + ident},
      {"not UTF-8 counts as unset", std::string("/data/\xff\xfe"), "/xdg", "/home/u",
       "/xdg/" + ident},
  };
  for (const auto& c : cases) {
    // All three variables are set or unset in every round, so the environment of the person
    // running the tests cannot affect the result.
    ScopedEnv a("TALLYVANE_DATA_DIR", c.data_dir);
    ScopedEnv b("XDG_DATA_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    auto dir = resolve_data_dir();
    ASSERT_TRUE(dir) << c.what;
    EXPECT_EQ(dir->string(), c.want) << c.what;
  }
}

TEST(SetupApp, NonUtf8DataDirUsesThePerUserFolder) {
  TempDir dir;
  // The byte 0xFF is allowed in a Linux file name but does not occur in UTF-8, so the value is
  // passed over and XDG_DATA_HOME, an absolute path here, decides.
  ScopedEnv a("TALLYVANE_DATA_DIR", std::string((dir.path() / "bad\xff").string()));
  ScopedEnv b("XDG_DATA_HOME", dir.path().string());
  RecordingHost host;
  auto app = setup_app(host);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->state().data_dir, dir.path() / std::string(app_identifier));
  EXPECT_TRUE(std::filesystem::is_regular_file((*app)->state().data_dir / "tallyvane.db"));
  // The rejected name must not leave a folder behind either.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad\xff"));
}

}  // namespace
}  // namespace tally::app
