// The restore on real archives: a round trip, the refusals with their texts (the live data
// untouched each time), crafted entry names, and the bounds on what an archive may unpack.
#include "tally/backup/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "backup_test_support.hpp"
#include "tally/backup/backup_config.hpp"
#include "tally/backup/zip_reader.hpp"
#include "tally/books/settings.hpp"

namespace tally::backup {
namespace {

using namespace std::chrono;
using testing::DataFolder;
using testing::ScopedEnv;
using testing::TempDir;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

class Restore : public ::testing::Test {
protected:
  void SetUp() override {
    f.exec("INSERT INTO businesses (id, name) VALUES (1, 'Acme'), (2, 'Beta');"
           "INSERT INTO customers (business_id, name) VALUES (1, 'Alice'), (1, 'Bob');");
    ASSERT_TRUE(books::upsert_setting(*f.db, 0, "active_business_id", 2));
    ASSERT_TRUE(store_backup_config(*f.db, BackupConfig{.enabled = true, .folder = "/archived/folder", .keep = 3,
                                                        .last_run_at = "2026-01-01T00:00:00+00:00"}));
    write_file(f.data / "files/logos/a.png", "logo v1");
    write_file(f.data / "files/receipts/r.pdf", "receipt");
    auto made = create_backup(f.source(), backups, testing::fixed_clock(testing::sample_time()));
    ASSERT_TRUE(made) << made.error().text();
    archive = *made;
    // A clean database file beside it, for crafted archives.
    auto copied = create_backup(f.source(), f.dir.path() / "plain", testing::fixed_clock(testing::sample_time()));
    ASSERT_TRUE(copied);
    testing::python("import sys, zipfile; open(sys.argv[2], 'wb').write(zipfile.ZipFile(sys.argv[1]).read('tallyvane.db'))",
                    testing::quoted(*copied) + " " + testing::quoted(good_db.string()));
  }

  // An archive made by a Python snippet that sees `db` (the bytes of a good database), `out`
  // (the path to write), `arg` (one more text) and `zipfile`, `struct`.
  fs::path craft(const std::string& name, const std::string& body, const std::string& arg = "") {
    const fs::path out = f.dir.path() / "crafted" / (name + ".zip");
    fs::create_directories(out.parent_path());
    testing::python("import sys, zipfile, struct\ndb = open(sys.argv[1], 'rb').read()\nout, arg = sys.argv[2], sys.argv[3]\n" + body,
                    testing::quoted(good_db.string()) + " " + testing::quoted(out.string()) + " " + testing::quoted(arg));
    return out;
  }

  // Each restore an hour and a minute later than the one before, so that safety archives differ.
  [[nodiscard]] std::expected<std::string, BackupError> restore(const fs::path& from) {
    restores += 1;
    return restore_backup(f.source(), from, testing::fixed_clock(testing::sample_time() + hours(1) + minutes(restores - 1)));
  }
  int restores = 0;

  // What the live data holds: business and customer counts and the stored files.
  std::string live_state() {
    std::string out = std::to_string(f.count("businesses")) + "/" + std::to_string(f.count("customers"));
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(f.data / "files"))
      if (e.is_regular_file()) files.insert(fs::relative(e.path(), f.data).string() + "=" + read_file(e.path()));
    for (const auto& file : files) out += " " + file;
    return out;
  }

  std::size_t temp_entries() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp.path()), {})); }

  DataFolder f;
  TempDir tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  ScopedEnv tz{"TZ", "UTC0"};
  fs::path backups = f.dir.path() / "backups";
  fs::path good_db = f.dir.path() / "good.db";
  std::string archive;
};

TEST_F(Restore, BringsBackEveryRowFileAndSetting) {
  const std::string before = live_state();
  f.exec("DELETE FROM customers WHERE name = 'Bob'; INSERT INTO businesses (id, name) VALUES (3, 'Gamma');");
  ASSERT_TRUE(books::upsert_setting(*f.db, 0, "active_business_id", 3));
  ASSERT_TRUE(store_backup_config(*f.db, BackupConfig{.folder = "/changed/since"}));
  write_file(f.data / "files/logos/a.png", "logo v2");
  fs::remove(f.data / "files/receipts/r.pdf");
  write_file(f.data / "files/receipts/new.pdf", "made after the backup");

  auto safety = restore(archive);
  ASSERT_TRUE(safety) << safety.error().text();
  // Every row and file of the archive is back; a file only the data folder has stays.
  EXPECT_EQ(live_state(), "2/2 files/logos/a.png=logo v1 files/receipts/new.pdf=made after the backup files/receipts/r.pdf=receipt");
  EXPECT_EQ(before, "2/2 files/logos/a.png=logo v1 files/receipts/r.pdf=receipt");
  // Settings come from the archive, the application-wide ones included.
  EXPECT_EQ(books::get_setting(*f.db, 0, "active_business_id").value(), nlohmann::json(2));
  const BackupConfig config = load_backup_config(*f.db);
  EXPECT_EQ(config.folder, "/archived/folder");
  EXPECT_EQ(config.last_run_at, "2026-01-01T00:00:00+00:00");

  // The answer is the safety archive of the data as it was just before, in the data folder.
  EXPECT_EQ(*safety, (fs::absolute(f.data) / "safety-backups/Tallyvane-backup-2026-03-01_150509.zip").string());
  const auto members = testing::zip_members(*safety)["members"];
  EXPECT_EQ(members.size(), 4u);  // manifest, database and the two files of that moment
  EXPECT_EQ(temp_entries(), 0u);  // staging and snapshot gone
  // No temporary copy stays beside the stored files.
  for (const auto& e : fs::recursive_directory_iterator(f.data / "files"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tallyvane-restore-")) << e.path();
}

TEST_F(Restore, RefusalsNameTheirCauseAndLeaveTheLiveDataAsItWas) {
  f.exec("INSERT INTO customers (business_id, name) VALUES (1, 'Carol')");
  const std::string live = live_state();
  const std::string db_entry = "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n";
  struct Case {
    const char* name;
    std::string script;
    const char* want;
  };
  const Case cases[] = {
      {"not-a-zip", "open(out, 'wb').write(b'just some text, not an archive' * 10)",
       "Backup archive error: invalid Zip archive: Could not find EOCD"},
      {"bad-local-header", db_entry + "z.writestr('tallyvane.db', db); z.close()\n"
                                      "d = bytearray(open(out, 'rb').read()); d[0:4] = b'XXXX'; open(out, 'wb').write(d)",
       "Backup archive error: invalid Zip archive: Invalid local file header"},
      // An encrypted entry fails the restore even where nothing needs it.
      {"encrypted", db_entry + "z.writestr('tallyvane.db', db); z.writestr('notes.txt', b'secret'); z.close()\n"
                               "d = bytearray(open(out, 'rb').read())\n"
                               "for sig in (b'PK\\x03\\x04', b'PK\\x01\\x02'):\n"
                               "    at = d.rfind(sig); d[at + (6 if sig == b'PK\\x03\\x04' else 8)] |= 1\n"
                               "open(out, 'wb').write(d)",
       "Backup archive error: unsupported Zip archive: Password required to decrypt file"},
      {"bzip2", db_entry + "z.writestr('tallyvane.db', db); z.close()\n"
                           "d = bytearray(open(out, 'rb').read()); d[8:10] = struct.pack('<H', 12)\n"
                           "c = d.find(b'PK\\x01\\x02'); d[c + 10:c + 12] = struct.pack('<H', 12); open(out, 'wb').write(d)",
       "Backup archive error: unsupported Zip archive: Compression method not supported"},
      {"aes-unflagged", db_entry + "z.writestr('tallyvane.db', db); z.close()\n"
                                   "d = bytearray(open(out, 'rb').read()); c = d.find(b'PK\\x01\\x02')\n"
                                   "d[c + 10:c + 12] = struct.pack('<H', 99); open(out, 'wb').write(d)",
       "Backup archive error: provided password is incorrect"},
      {"bad-checksum", "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED); z.writestr('tallyvane.db', db); z.close()\n"
                       "d = bytearray(open(out, 'rb').read()); d[30 + len('tallyvane.db') + 200] ^= 0xff; open(out, 'wb').write(d)",
       "File error: Invalid checksum"},
      {"corrupt-deflate", db_entry + "z.writestr('tallyvane.db', db); z.close()\n"
                                     "d = bytearray(open(out, 'rb').read()); at = 30 + len('tallyvane.db')\n"
                                     "d[at:at + 8] = b'\\xff' * 8; open(out, 'wb').write(d)",
       "File error: corrupt deflate stream"},
      {"cut-deflate", db_entry + "z.writestr('tallyvane.db', db); z.close()\n"
                                 "d = bytearray(open(out, 'rb').read()); c = d.find(b'PK\\x01\\x02')\n"
                                 "size = struct.unpack('<I', d[c + 20:c + 24])[0] // 2\n"
                                 "d[c + 20:c + 24] = struct.pack('<I', size); open(out, 'wb').write(d)",
       "File error: incomplete deflate stream"},
      {"no-database", db_entry + "z.writestr('files/logos/a.png', b'x'); z.close()", "This file is not a Tallyvane backup"},
      {"database-in-a-folder", db_entry + "z.writestr('sub/tallyvane.db', db); z.close()", "This file is not a Tallyvane backup"},
      {"database-in-capitals", db_entry + "z.writestr('TallyVane.db', db); z.close()", "This file is not a Tallyvane backup"},
      {"database-as-folder", db_entry + "z.writestr('tallyvane.db/', b''); z.close()", "This file is not a Tallyvane backup"},
      {"not-our-schema", db_entry + "z.writestr('tallyvane.db', open(arg, 'rb').read()); z.close()",
       "This file is not a Tallyvane backup"},
      {"damaged-database", db_entry + "import sqlite3\n"
                                      "p = out + '.db'; open(p, 'wb').write(db)\n"
                                      "c = sqlite3.connect(p); c.execute('pragma journal_mode=delete')\n"
                                      "c.executemany('insert into customers (business_id, name) values (1, ?)', "
                                      "[('Customer %05d' % i,) for i in range(2000)]); c.commit(); c.close()\n"
                                      "b = bytearray(open(p, 'rb').read()); mid = len(b) // 2 // 4096 * 4096\n"
                                      "b[mid + 100:mid + 300] = b'\\x7f' * 200\n"
                                      "z.writestr('tallyvane.db', bytes(b)); z.close()",
       "Backup file failed integrity check"},
      // Our very schema with its text kept in UTF-16: copied live, it would make every statement
      // fail until the program starts again.
      {"utf-16-database", db_entry + "import sqlite3\n"
                                     "s = out + '.src.db'; open(s, 'wb').write(db); p = out + '.db'\n"
                                     "src = sqlite3.connect(s); d = sqlite3.connect(p); d.execute(\"PRAGMA encoding = 'UTF-16le'\")\n"
                                     "for (sql,) in src.execute(\"SELECT sql FROM sqlite_master WHERE sql IS NOT NULL "
                                     "AND name NOT LIKE 'sqlite%' ORDER BY rowid\"): d.execute(sql)\n"
                                     "d.execute('PRAGMA user_version = %d' % src.execute('PRAGMA user_version').fetchone()[0])\n"
                                     "d.execute(\"INSERT INTO businesses (id, name) VALUES (1, 'Acme')\"); d.commit(); d.close()\n"
                                     "z.writestr('tallyvane.db', open(p, 'rb').read()); z.close()",
       "This file is not a Tallyvane backup"},
      // Our schema in pages of another size, and a header whose text-encoding field names none of
      // SQLite's three: no file the program writes, and pages the live file cannot take.
      {"page-size-512", db_entry + "p = out + '.db'; open(p, 'wb').write(db); import sqlite3\n"
                                   "c = sqlite3.connect(p); c.execute('PRAGMA journal_mode = DELETE')\n"
                                   "c.execute('PRAGMA page_size = 512'); c.execute('VACUUM'); c.close()\n"
                                   "z.writestr('tallyvane.db', open(p, 'rb').read()); z.close()",
       "This file is not a Tallyvane backup"},
      {"page-size-65536", db_entry + "p = out + '.db'; open(p, 'wb').write(db); import sqlite3\n"
                                     "c = sqlite3.connect(p); c.execute('PRAGMA journal_mode = DELETE')\n"
                                     "c.execute('PRAGMA page_size = 65536'); c.execute('VACUUM'); c.close()\n"
                                     "z.writestr('tallyvane.db', open(p, 'rb').read()); z.close()",
       "This file is not a Tallyvane backup"},
      {"text-encoding-field-9", db_entry + "b = bytearray(db); b[56:60] = struct.pack('>I', 9)\n"
                                           "z.writestr('tallyvane.db', bytes(b)); z.close()",
       "This file is not a Tallyvane backup"},
      // Members SQLite cannot take for a database at all, or finds damaged before any check of
      // ours has run, are refused in the restore's words, not SQLite's.
      {"database-member-not-a-database", db_entry + "z.writestr('tallyvane.db', b'{\"app\":\"Tallyvane\"}' * 300); z.close()",
       "This file is not a Tallyvane backup"},
      {"second-database-member-not-a-database",
       db_entry + "import warnings; warnings.simplefilter('ignore')\n"
                  "z.writestr('tallyvane.db', db); z.writestr('tallyvane.db', b'\\x89PNG' + bytes(8188)); z.close()",
       "This file is not a Tallyvane backup"},
      {"first-page-damaged", db_entry + "b = bytearray(db); b[100:4096] = b'\\x55' * 3996\n"
                                        "z.writestr('tallyvane.db', bytes(b)); z.close()",
       "Backup file failed integrity check"},
      {"database-cut-short", db_entry + "z.writestr('tallyvane.db', db[:len(db) // 2]); z.close()",
       "Backup file failed integrity check"},
      // More data than the directory declares never reaches the disk.
      {"size-understated", db_entry + "z.writestr('tallyvane.db', db); z.close()\n"
                                      "d = bytearray(open(out, 'rb').read()); c = d.find(b'PK\\x01\\x02')\n"
                                      "d[c + 24:c + 28] = struct.pack('<I', 1000); open(out, 'wb').write(d)",
       "File error: entry holds more data than its header declares"},
      // Declared sizes beyond what deflate can do (entries sharing their data) are refused first.
      {"bomb", db_entry + "z.writestr('tallyvane.db', db); z.close()\n"
                          "d = bytearray(open(out, 'rb').read()); c = d.find(b'PK\\x01\\x02')\n"
                          "d[c + 24:c + 28] = struct.pack('<I', 0xfffffff0); open(out, 'wb').write(d)",
       "Backup archive error: the archive unpacks to far more data than it holds"},
  };
  // A database of another schema for "not-our-schema": ours with a trigger of its own.
  const fs::path foreign = f.dir.path() / "foreign.db";
  fs::copy_file(good_db, foreign);
  {
    auto conn = store::Connection::open(foreign);
    ASSERT_TRUE(conn->execute_batch("CREATE TRIGGER t AFTER INSERT ON customers BEGIN DELETE FROM documents; END;"));
  }

  for (const auto& c : cases) {
    auto restored = restore(craft(c.name, c.script, foreign.string()));
    ASSERT_FALSE(restored) << c.name;
    EXPECT_EQ(restored.error().text(), c.want) << c.name;
    EXPECT_EQ(live_state(), live) << c.name;
    EXPECT_EQ(temp_entries(), 0u) << c.name;
  }
  // Each attempt wrote its safety archive first; the folder keeps the newest five.
  EXPECT_EQ(list_backups(f.data / "safety-backups").size(), 5u);

  auto missing = restore(f.dir.path() / "no-such.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "File error: No such file or directory");
}

TEST_F(Restore, EntryNamesThatLeaveTheStagingFolderAreSkipped) {
  const fs::path escape = tmp.path() / "escaped";
  const std::string abs_name = (escape / "abs.txt").string().substr(1);
  // NUL and the drive are written into the names by hand: zipfile would not keep them.
  const fs::path path = craft("traversal", R"PY(
z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)
z.writestr('tallyvane.db', db)
for name in ['../x.txt', '/' + arg, 'a\\b/../../x.txt', 'files/../../x.txt', 'files/#a.txt',
             'Q:/x.txt', 'files/ok/../fine.txt', './files/./kept.txt', 'files//double.txt', 'files/dir/']:
    z.writestr(name, b'payload ' + name.encode())
z.close()
d = bytearray(open(out, 'rb').read())
d = d.replace(b'files/#a.txt', b'files/\x00a.txt').replace(b'Q:/x.txt', b'C:/x.txt')
open(out, 'wb').write(d)
)PY", abs_name);
  // The reader sees the names exactly as stored.
  std::vector<std::string> stored;
  {
    auto fd = ::open(path.c_str(), O_RDONLY);
    auto reader = ZipReader::open(fd);
    ASSERT_TRUE(reader) << reader.error().text();
    for (const auto& e : reader->entries()) stored.push_back(e.name);
    ::close(fd);
  }
  ASSERT_EQ(stored.size(), 11u);
  EXPECT_EQ(stored[5], std::string("files/\0a.txt", 12));

  auto restored = restore(path);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_FALSE(fs::exists(escape));
  for (const auto& where : {f.dir.path() / "x.txt", f.data / "x.txt", f.dir.path().parent_path() / "x.txt", fs::path("/C:")})
    EXPECT_FALSE(fs::exists(where)) << where;
  // Names inside the folder are written where they say; the rest of the data folder is as it was.
  EXPECT_EQ(read_file(f.data / "files/kept.txt"), "payload ./files/./kept.txt");
  EXPECT_EQ(read_file(f.data / "files/double.txt"), "payload files//double.txt");
  EXPECT_FALSE(fs::exists(f.data / "files/fine.txt"));  // a ".." part skips the name entirely
  EXPECT_TRUE(fs::is_directory(f.data / "files/dir"));
  EXPECT_EQ(temp_entries(), 0u);
}

// The database member is unpacked and checked before any other entry: an archive whose database
// is not ours is refused before the entries in front of it are read (here one whose data would
// fail its checksum, in life one of gigabytes), and nothing else lands on the checked database.
TEST_F(Restore, TheDatabaseIsUnpackedAndCheckedFirst) {
  const fs::path dropped = f.dir.path() / "dropped.db";
  fs::copy_file(good_db, dropped);
  {
    auto conn = store::Connection::open(dropped);
    ASSERT_TRUE(conn->execute_batch("PRAGMA foreign_keys = OFF; DROP TABLE documents;"));
  }
  const std::string bad_first = R"PY(
z = zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED)
z.writestr('files/big.bin', b'x' * 100000)
z.writestr('tallyvane.db', open(arg, 'rb').read())
z.close()
d = bytearray(open(out, 'rb').read()); d[30 + len('files/big.bin') + 500] ^= 0xff; open(out, 'wb').write(d)
)PY";
  const std::string live = live_state();
  auto refused = restore(craft("schema-first", bad_first, dropped.string()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "This file is not a Tallyvane backup");
  // The same archive with a sound database does read that entry, and fails on it.
  auto unreadable = restore(craft("entry-after", bad_first, good_db.string()));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(), "File error: Invalid checksum");
  EXPECT_EQ(live_state(), live);

  // A foreign database under another spelling of the name, after ours, is never unpacked.
  const fs::path second = craft("second-database", R"PY(
z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)
z.writestr('tallyvane.db', db)
z.writestr('./tallyvane.db', open(arg, 'rb').read())
z.close()
)PY", dropped.string());
  f.exec("DELETE FROM customers");
  auto restored = restore(second);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(f.count("customers"), 2);
  EXPECT_EQ(f.count("documents"), 0);  // the table is there
}

TEST_F(Restore, AnArchiveWithoutFilesKeepsTheStoredFiles) {
  const fs::path path = craft("db-only", "z = zipfile.ZipFile(out, 'w'); z.writestr('tallyvane.db', db); z.close()");
  write_file(f.data / "files/logos/a.png", "logo v2");
  f.exec("DELETE FROM customers");
  ASSERT_TRUE(restore(path));
  EXPECT_EQ(f.count("customers"), 2);
  EXPECT_EQ(read_file(f.data / "files/logos/a.png"), "logo v2");
}

TEST_F(Restore, LinksInTheDataFolderAreReplacedNotWrittenThrough) {
  write_file(f.dir.path() / "elsewhere.png", "not to be overwritten");
  fs::remove(f.data / "files/logos/a.png");
  fs::create_symlink(f.dir.path() / "elsewhere.png", f.data / "files/logos/a.png");
  ASSERT_TRUE(restore(archive));
  EXPECT_EQ(read_file(f.dir.path() / "elsewhere.png"), "not to be overwritten");
  EXPECT_FALSE(fs::is_symlink(f.data / "files/logos/a.png"));
  EXPECT_EQ(read_file(f.data / "files/logos/a.png"), "logo v1");

  // A link where the archive has a folder stops the restore before the database is touched.
  fs::create_directories(f.dir.path() / "other-logos");
  fs::remove_all(f.data / "files/logos");
  fs::create_directory_symlink(f.dir.path() / "other-logos", f.data / "files/logos");
  f.exec("DELETE FROM customers");
  auto refused = restore(archive);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "File error: files/logos is in the way of a folder of the backup");
  EXPECT_EQ(f.count("customers"), 0);
  EXPECT_TRUE(fs::is_empty(f.dir.path() / "other-logos"));
}

TEST_F(Restore, NeverPrunesTheArchiveItRestoresFrom) {
  // The chosen archive is the oldest of six in the safety folder: pruning to five would take it.
  const fs::path safety = f.data / "safety-backups";
  fs::create_directories(safety);
  const fs::path chosen = safety / "Tallyvane-backup-2000-01-01_000000.zip";
  fs::copy_file(archive, chosen);
  for (int i = 1; i <= 5; ++i)
    fs::copy_file(archive, safety / ("Tallyvane-backup-200" + std::to_string(i) + "-01-01_000000.zip"));
  auto restored = restore(chosen);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_TRUE(fs::exists(chosen));
}

TEST(SafeEntryPath, KeepsNamesInsideAndRefusesTheRest) {
  using Parts = std::vector<std::string>;
  const std::pair<std::string, std::optional<Parts>> cases[] = {
      {"tallyvane.db", Parts{"tallyvane.db"}},
      {"files/logos/a.png", Parts{"files", "logos", "a.png"}},
      {"./files//a.png", Parts{"files", "a.png"}},
      {"files/dir/", Parts{"files", "dir"}},
      {"a..b/c..", Parts{"a..b", "c.."}},
      {"../x", std::nullopt},
      {"files/../x", std::nullopt},
      {"/abs", std::nullopt},
      {"a\\b/../../x", std::nullopt},
      {"files\\a.png", std::nullopt},
      {"C:/x", std::nullopt},
      {"c:x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(safe_entry_path(name), want) << name;
}

}  // namespace
}  // namespace tally::backup
