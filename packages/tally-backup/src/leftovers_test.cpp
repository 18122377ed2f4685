// The start-up sweep: what killed backups and restores left is removed, names and kinds it did
// not make stay, and a folder someone is writing in is left alone.
#include "tally/backup/leftovers.hpp"

#include <set>

#include "backup_test_support.hpp"
#include "tally/backup/folder_use.hpp"
#include "tally/backup/private_dir.hpp"

namespace tally::backup {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class Leftovers : public ::testing::Test {
protected:
  // Every name below `folder`, relative to it.
  static std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path().lexically_relative(folder).string());
    return out;
  }

  TempDir root;
  TempDir tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};  // where PrivateDir makes its folders
  fs::path data = root.path() / "data";
  fs::path backups = root.path() / "backups";
  fs::path safety = data / "safety-backups";
};

TEST_F(Leftovers, AKilledBackupOrRestoreIsSweptAndNothingElse) {
  // Left by kills: a snapshot folder, a staging folder with a tree inside, archives being
  // written (the ZIP writer's copy too) and restored files waiting for their places.
  write_file(tmp.path() / "tallyvane-snapshot-a1B2c3/tallyvane-snapshot-2026-03-01_150509.db", "snapshot");
  write_file(tmp.path() / "tallyvane-restore-1772373909120-Zz09aB/files/receipts/r.pdf", "staged");
  write_file(backups / ".Tallyvane-backup-2026-03-01_150509.zip.partial", "");
  write_file(backups / ".Tallyvane-backup-2026-03-01_150509.zip.partial.q7W3eR", "PK");
  write_file(safety / ".Tallyvane-backup-2026-03-01_150510.zip.partial", "");
  write_file(data / "files/logos/.tallyvane-restore-x9Y8z7", "logo");
  write_file(data / "files/receipts/2026/.tallyvane-restore-AbCdEf", "receipt");

  // Look-alikes that are not ours to remove: other names, other kinds, links and what they lead to.
  write_file(tmp.path() / "tallyvane-snapshot-notes.txt", "a file, not a folder");
  write_file(tmp.path() / "tallyvane-restore-abc-123456/x", "no milliseconds");
  write_file(tmp.path() / "tallyvane-update-a1B2c3/package", "the updater's");
  write_file(tmp.path() / "other/tallyvane-snapshot-a1B2c3/x", "one level down");
  write_file(root.path() / "elsewhere/tallyvane-snapshot-zzzzzz/kept", "a link's target");
  fs::create_directory_symlink(root.path() / "elsewhere/tallyvane-snapshot-zzzzzz", tmp.path() / "tallyvane-snapshot-linked");
  fs::create_directory_symlink(root.path() / "elsewhere/tallyvane-snapshot-zzzzzz", tmp.path() / "tallyvane-snapshot-L1nk3d");
  write_file(backups / "Tallyvane-backup-2026-03-01_150509.zip", "a finished archive");
  write_file(backups / ".Tallyvane-backup-2026-03-01_150509.zip", "hidden but complete");
  write_file(backups / ".Tallyvane-backup-.zip.partial", "no stamp");
  write_file(backups / "notes.partial", "the user's");
  write_file(data / "files/logos/.tallyvane-restore-toolong1", "not our shape");
  write_file(data / "files/logos/a.png", "logo");
  write_file(root.path() / "outside/.tallyvane-restore-AAAAAA", "below a link out of files/");
  fs::create_directory_symlink(root.path() / "outside", data / "files/linked");

  const fs::path folders[] = {safety, backups};
  EXPECT_EQ(sweep_leftovers(tmp.path(), data, folders), 7u);
  EXPECT_EQ(names(tmp.path()), (std::set<std::string>{"other", "other/tallyvane-snapshot-a1B2c3", "other/tallyvane-snapshot-a1B2c3/x",
                                                      "tallyvane-restore-abc-123456", "tallyvane-restore-abc-123456/x",
                                                      "tallyvane-snapshot-L1nk3d", "tallyvane-snapshot-linked",
                                                      "tallyvane-snapshot-notes.txt", "tallyvane-update-a1B2c3",
                                                      "tallyvane-update-a1B2c3/package"}));
  EXPECT_TRUE(fs::exists(root.path() / "elsewhere/tallyvane-snapshot-zzzzzz/kept"));
  EXPECT_EQ(names(backups), (std::set<std::string>{".Tallyvane-backup-.zip.partial", ".Tallyvane-backup-2026-03-01_150509.zip",
                                                   "Tallyvane-backup-2026-03-01_150509.zip", "notes.partial"}));
  EXPECT_TRUE(fs::is_empty(safety));
  EXPECT_EQ(names(data / "files"), (std::set<std::string>{"linked", "logos", "logos/.tallyvane-restore-toolong1", "logos/a.png",
                                                          "receipts", "receipts/2026"}));
  EXPECT_TRUE(fs::exists(root.path() / "outside/.tallyvane-restore-AAAAAA"));

  // Nothing left: a second sweep finds nothing, and missing folders are no failure.
  EXPECT_EQ(sweep_leftovers(tmp.path(), data, folders), 0u);
  const fs::path missing[] = {root.path() / "none", fs::path("relative/folder")};
  EXPECT_EQ(sweep_leftovers(root.path() / "no-tmp", root.path() / "no-data", missing), 0u);
}

// A folder someone is writing in (this process or another) is swept later, never under them.
TEST_F(Leftovers, FoldersInUseAreLeftAlone) {
  write_file(backups / ".Tallyvane-backup-2026-03-01_150509.zip.partial", "");
  write_file(data / "files/.tallyvane-restore-x9Y8z7", "waiting");
  const fs::path folders[] = {backups};
  {
    auto staging = PrivateDir::create(std::string(staging_dir_prefix) + "1772373909120-");
    ASSERT_TRUE(staging);
    write_file(staging->path() / "tallyvane.db", "being unpacked");
    const FolderUse writing_archive = FolderUse::shared(backups);
    const FolderUse placing_files = FolderUse::shared(data / "files");
    EXPECT_EQ(sweep_leftovers(tmp.path(), data, folders), 0u);
    EXPECT_TRUE(fs::exists(staging->path() / "tallyvane.db"));
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));  // the staging folder went with its owner
  EXPECT_EQ(sweep_leftovers(tmp.path(), data, folders), 2u);
}

}  // namespace
}  // namespace tally::backup
