// Backup archives on real files, read back by Python's zipfile and by zipinfo; listing, pruning.
#include "tally/backup/backup_archive.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "backup_test_support.hpp"

namespace tally::backup {
namespace {

using namespace std::chrono;
using nlohmann::json;
using testing::DataFolder;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Member names of the files below `dir` in the order the listing gives them, depth first.
void listed_names(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto name = prefix + "/" + entry.path().filename().string();
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) listed_names(entry.path(), name, out);
    else if (entry.is_regular_file()) out.push_back(name);
  }
}

class BackupArchive : public ::testing::Test {
protected:
  DataFolder f;
  TempDir tmp;  // the system's temporary folder for the test: snapshots must not stay behind
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  ScopedEnv tz{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"};
  fs::path folder = f.dir.path() / "backups" / "nested";

  std::size_t temp_entries() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp.path()), {})); }
};

TEST_F(BackupArchive, HoldsManifestSnapshotAndStoredFilesInOrderWithFixedOptions) {
  f.exec("INSERT INTO businesses (id, name) VALUES (1, 'Acme')");
  write_file(f.data / "files/logos/a.png", "PNG bytes");
  write_file(f.data / "files/receipts/2024/r1.pdf", std::string(50'000, 'r'));
  write_file(f.data / "files/receipts/r2.pdf", "second");
  write_file(f.data / "files/top.txt", "top");
  fs::create_directories(f.data / "files/empty/deeper");
  // Neither a link out of the data folder, nor a loop, nor a pipe ends up in the archive.
  write_file(f.dir.path() / "outside.txt", "not ours");
  fs::create_symlink(f.dir.path() / "outside.txt", f.data / "files/logos/outside-link.png");
  fs::create_directory_symlink(f.data / "files", f.data / "files/receipts/loop");
  ASSERT_EQ(mkfifo((f.data / "files/pipe").c_str(), 0600), 0);
  // A stored file's own time does not reach the archive.
  fs::last_write_time(f.data / "files/top.txt", fs::file_time_type::clock::now() - hours(24 * 400));

  auto path = create_backup(f.source(), folder, testing::fixed_clock(testing::sample_time()));
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, (folder / "Tallyvane-backup-2026-03-01_150509.zip").string());  // created with its parents
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(temp_entries(), 0u);

  std::vector<std::string> want{"manifest.json", "tallyvane.db"};
  listed_names(f.data / "files", "files", want);
  ASSERT_EQ(want.size(), 6u);

  const json read = testing::zip_members(*path);
  EXPECT_TRUE(read["bad"].is_null());  // every CRC checks out
  std::vector<std::string> names;
  for (const auto& m : read["members"]) {
    names.push_back(m["name"]);
    EXPECT_EQ(m["method"], 8) << m;
    EXPECT_EQ(m["date_time"], json::parse("[1980,1,1,0,0,0]")) << m;
    EXPECT_EQ(m["mode"], 0100644) << m;
    EXPECT_EQ(m["system"], 3) << m;  // Unix
    EXPECT_EQ(m["flags"].get<int>() & 0x7, 0) << m;  // not encrypted; deflate flags of the normal level
  }
  EXPECT_EQ(names, want);

  // zipinfo agrees member by member: deflated at the normal level (6), 1980, mode 0644.
  const std::string info = testing::run("zipinfo -v " + testing::quoted(*path));
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (auto at = info.find(needle); at != std::string::npos; at = info.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("compression sub-type (deflation):               normal"), 6u) << info;
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 6u) << info;
  EXPECT_EQ(count("Unix file attributes (100644 octal):            -rw-r--r--"), 6u) << info;
  EXPECT_EQ(count("file security status:                           not encrypted"), 6u) << info;

  // The manifest: three members in key order, the local time with its offset, the version; and
  // a snapshot that opens as our database.
  const std::string out = testing::python(R"PY(
import sqlite3, sys, tempfile, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
print(z.read("manifest.json").decode())
d = tempfile.mkdtemp()
z.extract("tallyvane.db", d)
c = sqlite3.connect(os.path.join(d, "tallyvane.db"))
print(c.execute("select name from businesses").fetchone()[0], c.execute("pragma user_version").fetchone()[0])
print(z.read("files/receipts/2024/r1.pdf") == b"r" * 50000)
)PY",
                                          testing::quoted(*path));
  EXPECT_EQ(out,
            "{\"app\":\"Tallyvane\",\"created_at\":\"2026-03-01T15:05:09.120+01:00\",\"version\":\"1.0.1\"}\n"
            "Acme 1\nTrue\n");
}

TEST_F(BackupArchive, WithoutAFilesFolderHoldsTwoMembers) {
  fs::remove_all(f.data / "files");
  auto path = create_backup(f.source(), folder);
  ASSERT_TRUE(path) << path.error().text();
  const json read = testing::zip_members(*path);
  ASSERT_EQ(read["members"].size(), 2u);
  EXPECT_EQ(read["members"][0]["name"], "manifest.json");
  EXPECT_EQ(read["members"][1]["name"], "tallyvane.db");
  // The real clock: a name of the documented form, a manifest time with its offset.
  EXPECT_TRUE(std::regex_match(fs::path(*path).filename().string(),
                               std::regex(R"(Tallyvane-backup-\d{4}-\d\d-\d\d_\d{6}\.zip)")));
}

TEST_F(BackupArchive, SnapshotsWritesStillOnlyInTheWriteAheadLog) {
  f.exec("PRAGMA wal_autocheckpoint = 0; INSERT INTO businesses (id, name) VALUES (1, 'Acme');"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
         "INSERT INTO customers (business_id, name) SELECT 1, 'Customer ' || i FROM n;");
  ASSERT_GT(fs::file_size(f.data / "tallyvane.db-wal"), 100'000u);  // nothing checkpointed yet
  auto path = create_backup(f.source(), folder);
  ASSERT_TRUE(path) << path.error().text();
  const std::string out = testing::python(R"PY(
import sqlite3, sys, tempfile, zipfile, os
d = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extract("tallyvane.db", d)
c = sqlite3.connect(os.path.join(d, "tallyvane.db"))
print(c.execute("select count(*) from customers").fetchone()[0], c.execute("pragma integrity_check").fetchone()[0])
)PY",
                                          testing::quoted(*path));
  EXPECT_EQ(out, "5000 ok\n");
}

TEST_F(BackupArchive, FailuresLeaveNeitherArchiveNorSnapshot) {
  // A relative folder would depend on the current folder.
  auto relative = create_backup(f.source(), "backups");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text(), "Choose a folder for the backup");

  write_file(f.dir.path() / "a-file", "x");
  auto blocked = create_backup(f.source(), f.dir.path() / "a-file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text(), "File error: Not a directory");

  // A member of 4 GiB (a sparse file) cannot be written without the large-file option.
  fs::create_directories(f.data / "files/receipts");
  {
    std::ofstream big(f.data / "files/receipts/huge.bin");
  }
  fs::resize_file(f.data / "files/receipts/huge.bin", 0x100000000ull);
  auto huge = create_backup(f.source(), folder);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "File error: Large file option has not been set");
  EXPECT_TRUE(list_backups(folder).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 0);
  EXPECT_EQ(temp_entries(), 0u);
}

TEST_F(BackupArchive, ConcurrentBackupsEachWriteACompleteArchive) {
  f.exec("INSERT INTO businesses (id, name) VALUES (1, 'Acme')");
  write_file(f.data / "files/logos/a.png", std::string(200'000, 'a'));
  std::vector<std::expected<std::string, BackupError>> made(4, std::unexpected(BackupError::message("not run")));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      made[i] = create_backup(f.source(), folder, testing::fixed_clock(testing::sample_time() + seconds(i)));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& m : made) {
    ASSERT_TRUE(m) << m.error().text();
    const json read = testing::zip_members(*m);
    EXPECT_TRUE(read["bad"].is_null());
    EXPECT_EQ(read["members"].size(), 3u);
  }
  EXPECT_EQ(list_backups(folder).size(), 4u);
  // The same second again replaces that archive.
  ASSERT_TRUE(create_backup(f.source(), folder, testing::fixed_clock(testing::sample_time())));
  EXPECT_EQ(list_backups(folder).size(), 4u);
  EXPECT_EQ(temp_entries(), 0u);
}

TEST(BackupListing, ListsArchivesNewestFirstAndPrunesTheOldest) {
  TempDir dir;
  const auto& d = dir.path();
  for (const char* name : {"Tallyvane-backup-2025-01-01_000000.zip", "Tallyvane-backup-2026-01-01_000000.zip",
                           "Tallyvane-backup-2024-01-01_000000.zip", "Tallyvane-backup-2023-01-01_000000.ZIP",
                           "tallyvane-backup-2022-01-01_000000.zip", "notes.txt"})
    write_file(d / name, std::string(700, 'z'));
  fs::create_directory(d / "Tallyvane-backup-folder.zip");

  const auto listed = list_backups(d);
  std::vector<std::string> names;
  for (const auto& e : listed) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Tallyvane-backup-folder.zip", "Tallyvane-backup-2026-01-01_000000.zip",
                                             "Tallyvane-backup-2025-01-01_000000.zip",
                                             "Tallyvane-backup-2024-01-01_000000.zip"}));
  EXPECT_EQ(listed[1].path, (d / "Tallyvane-backup-2026-01-01_000000.zip").string());
  EXPECT_EQ(listed[1].size, 700u);
  EXPECT_EQ(backup_entries_json({listed[1]}).dump(),
            json::array({{{"name", listed[1].name}, {"path", listed[1].path}, {"size", 700}}}).dump());
  EXPECT_TRUE(list_backups(d / "missing").empty());
  EXPECT_TRUE(list_backups(d / "notes.txt").empty());

  fs::remove(d / "Tallyvane-backup-folder.zip");
  prune_backups(d, 5);  // more than there are: nothing goes
  EXPECT_EQ(list_backups(d).size(), 3u);
  // The oldest would go, but it is the archive being restored from.
  struct stat st {};
  ASSERT_EQ(::stat((d / "Tallyvane-backup-2024-01-01_000000.zip").c_str(), &st), 0);
  prune_backups(d, 1, FileId{st.st_dev, st.st_ino});
  names.clear();
  for (const auto& e : list_backups(d)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Tallyvane-backup-2026-01-01_000000.zip",
                                             "Tallyvane-backup-2024-01-01_000000.zip"}));
  prune_backups(d, 1);
  EXPECT_EQ(list_backups(d).size(), 1u);
  // Files that only look alike are never touched.
  EXPECT_TRUE(fs::exists(d / "Tallyvane-backup-2023-01-01_000000.ZIP"));
  EXPECT_TRUE(fs::exists(d / "tallyvane-backup-2022-01-01_000000.zip"));
  EXPECT_TRUE(fs::exists(d / "notes.txt"));
}

}  // namespace
}  // namespace tally::backup
