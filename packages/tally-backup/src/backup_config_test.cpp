// The backup setting: reading rules, stored form, the page's save and the scheduler's record.
#include "tally/backup/backup_config.hpp"

#include "backup_test_support.hpp"
#include "tally/books/settings.hpp"

namespace tally::backup {
namespace {

using testing::DataFolder;

// Reads the settings row with plain SQL instead of the loader, so tests can compare the exact
// bytes written. A missing row gives an empty string. The lock is a local and is released on
// return, before a test calls code that locks the same Db again.
std::string stored_text(DataFolder& f) {
  auto conn = f.db->lock();
  auto r = store::testing::rows(*conn, "SELECT value FROM settings WHERE business_id=0 AND key='backup'");
  return r.empty() ? "" : r[0]["value"].get<std::string>();
}

TEST(BackupConfigText, ReadsByTheRecordRulesAndFallsBackWhole) {
  const BackupConfig defaults;
  // Every member differs from its default, so a member the reader dropped would make the
  // comparison fail.
  const BackupConfig full{.enabled = true, .folder = "/b", .frequency = "weekly", .keep = 3,
                          .last_run_at = "t", .last_path = "p", .last_error = "e"};
  // An array fills the members by position in declaration order, and a shorter one leaves the rest
  // at their defaults: two values set only `enabled` and `folder`. Unknown names are passed over.
  // Null suits the optional members but fails the reading for `enabled` or `folder`.
  const std::pair<const char*, BackupConfig> cases[] = {
      {R"({"enabled":true,"folder":"/b","frequency":"weekly","keep":3,"last_run_at":"t","last_path":"p","last_error":"e"})", full},
      {R"([true,"/b","weekly",3,"t","p","e"])", full},
      {R"([true,"/b"])", BackupConfig{.enabled = true, .folder = "/b"}},
      {R"({"keep":7,"other":1,"last_error":null})", BackupConfig{.keep = 7}},
      {"{}", defaults},
      // Anything broken gives the whole default record, `enabled` included.
      {R"({"enabled":true,"keep":"14"})", defaults},
      {R"({"enabled":true,"keep":-1})", defaults},
      {R"({"enabled":true,"keep":2.5})", defaults},
      {R"({"enabled":null})", defaults},
      {R"({"enabled":true,"folder":null})", defaults},
      {R"({"enabled":true,"enabled":true})", defaults},  // a member twice
      {R"([true,"/b","daily",14,null,null,null,1])", defaults},  // eight values
      {R"("text")", defaults},
      {"not json", defaults},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(backup_config_from_text(text), want) << text;
}

TEST(BackupConfigStore, WritesEveryMemberInDeclarationOrder) {
  DataFolder f;
  // With nothing stored yet, loading gives the defaults rather than an error.
  EXPECT_EQ(load_backup_config(*f.db), BackupConfig{});
  ASSERT_TRUE(store_backup_config(*f.db, BackupConfig{.folder = "/b", .keep = 9, .last_path = "/b/x.zip"}));
  // Compared as text because the member order matters here; empty optionals are written as null,
  // not left out.
  EXPECT_EQ(stored_text(f),
            R"({"enabled":false,"folder":"/b","frequency":"daily","keep":9,"last_run_at":null,"last_path":"/b/x.zip","last_error":null})");
  EXPECT_EQ(load_backup_config(*f.db), (BackupConfig{.folder = "/b", .keep = 9, .last_path = "/b/x.zip"}));
  // The command's form: ascending keys.
  EXPECT_EQ(backup_config_json(BackupConfig{}).dump(),
            R"({"enabled":false,"folder":"","frequency":"daily","keep":14,"last_error":null,"last_path":null,"last_run_at":null})");
}

TEST(BackupConfigSave, ChecksTheFolderClampsKeepAndKeepsTheSchedulersRecord) {
  DataFolder f;
  const std::string folder = f.dir.path().string();
  // Stored directly, since save_backup_config would overwrite these three members with what the
  // database already holds.
  ASSERT_TRUE(store_backup_config(*f.db, BackupConfig{.last_run_at = "r", .last_path = "p", .last_error = "e"}));

  struct Case {
    BackupConfig given;
    // Zero is free to mark a refusal because a successful save raises `keep` to at least 1.
    std::uint64_t stored_keep;  // 0: refused
  };
  // The folder is checked only when `enabled` is true, so a relative path passes while backups are
  // off. `keep` is clamped, not refused: 0 becomes 1 and 1000 becomes 365.
  const Case cases[] = {
      {{.enabled = true, .folder = folder, .keep = 0}, 1},
      {{.enabled = true, .folder = folder, .keep = 1000}, 365},
      {{.enabled = true, .folder = folder, .keep = 365}, 365},
      {{.enabled = false, .folder = "", .keep = 5}, 5},
      {{.enabled = false, .folder = "not/examined", .keep = 5}, 5},
      {{.enabled = true, .folder = ""}, 0},
      {{.enabled = true, .folder = folder + "/missing"}, 0},
      {{.enabled = true, .folder = "relative/folder"}, 0},
      {{.enabled = true, .folder = (f.data / "tallyvane.db").string()}, 0},  // a file
  };
  for (const auto& c : cases) {
    BackupConfig given = c.given;
    // The page's copy disagrees with the stored "r", "p" and "e" in all three members (`last_path`
    // is unset), so any value taken from it would show below.
    given.last_run_at = "from the page";
    given.last_error = std::nullopt;
    // The cases share one database, so a refusal is measured against whatever the previous case
    // left there.
    const std::string before = stored_text(f);
    auto saved = save_backup_config(*f.db, given);
    if (c.stored_keep == 0) {
      ASSERT_FALSE(saved) << c.given.folder;
      EXPECT_EQ(saved.error().text(), "Choose a folder that exists for scheduled backups");
      EXPECT_EQ(stored_text(f), before);
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().text();
    const BackupConfig stored = load_backup_config(*f.db);
    EXPECT_EQ(stored.keep, c.stored_keep);
    EXPECT_EQ(stored.folder, c.given.folder);
    EXPECT_EQ(stored.enabled, c.given.enabled);
    EXPECT_EQ(stored.last_run_at, "r");
    EXPECT_EQ(stored.last_path, "p");
    EXPECT_EQ(stored.last_error, "e");
  }
}

TEST(BackupConfigRecord, ChangesOnlyTheThreeRecordMembers) {
  DataFolder f;
  const BackupConfig page{.enabled = true, .folder = "/b", .frequency = "weekly", .keep = 4, .last_path = "old.zip"};
  // Storing directly skips the folder check, so "/b" need not exist.
  ASSERT_TRUE(store_backup_config(*f.db, page));

  ASSERT_TRUE(record_backup_outcome(*f.db, {.run_at = "t1", .path = std::nullopt, .error = "disk full"}));
  BackupConfig want = page;
  want.last_run_at = "t1";
  want.last_error = "disk full";
  EXPECT_EQ(load_backup_config(*f.db), want);  // a failure keeps the previous archive's path

  // A run without an error clears the earlier "disk full", because the error is assigned even when
  // empty, unlike the path.
  ASSERT_TRUE(record_backup_outcome(*f.db, {.run_at = "t2", .path = "new.zip", .error = std::nullopt}));
  want.last_run_at = "t2";
  want.last_path = "new.zip";
  want.last_error = std::nullopt;
  // Comparing whole records also shows that `enabled`, `folder`, `frequency` and `keep` came
  // through both outcomes unchanged.
  EXPECT_EQ(load_backup_config(*f.db), want);
}

}  // namespace
}  // namespace tally::backup
