// The backup commands through the dispatcher on a real data folder: the setting's answers and
// refusals, backing up at once with its pruning rule, the restore, and where the page may point
// them.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "hostile_logos.hpp"
#include "tally/app/command_table.hpp"
#include "test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class BackupCommands : public testing::CommandTest {
protected:
  // A folder the user picked in a dialog during this run.
  std::string chosen_folder(const std::string& name) {
    const fs::path p = t.dir.path() / name;
    fs::create_directories(p);
    t.host.chosen.insert(p.string());
    return p.string();
  }
  json config(json changes) {
    json c = {{"enabled", false}, {"folder", ""}, {"frequency", "daily"}, {"keep", 14}};
    c.update(changes);
    return c;
  }
  std::size_t archives(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".zip";
    return n;
  }
};

TEST_F(BackupCommands, NothingStoredAnswersTheDefaultRecordAndNoArchives) {
  EXPECT_EQ(ok("get_backup_config").dump(),
            R"({"backups":[],"config":{"enabled":false,"folder":"","frequency":"daily","keep":14,"last_error":null,"last_path":null,"last_run_at":null}})");
}

TEST_F(BackupCommands, SaveReadsClampsAndRefuses) {
  const std::string folder = chosen_folder("sync");
  struct Case {
    json config;
    const char* want;  // error text, or "" with the keep stored
    std::uint64_t keep;
  };
  const Case cases[] = {
      {config({{"enabled", true}, {"folder", folder}, {"keep", 0}}), "", 1},
      {config({{"enabled", true}, {"folder", folder}, {"keep", 1000}}), "", 365},
      {config({{"enabled", false}, {"folder", ""}, {"keep", 30}}), "", 30},
      {config({{"enabled", true}, {"folder", ""}}), "Choose a folder that exists for scheduled backups", 0},
      {config({{"enabled", true}, {"keep", -1}}),
       "invalid args `config` for command `save_backup_config`: invalid value: integer `-1`, expected u64", 0},
      {config({{"keep", 2.5}}),
       "invalid args `config` for command `save_backup_config`: invalid type: floating point `2.5`, expected u64", 0},
      {json("daily"), "invalid args `config` for command `save_backup_config`: invalid type: string \"daily\", expected struct BackupConfig", 0},
      // A folder the user never picked (nor stored earlier) is not the page's to choose.
      {config({{"enabled", true}, {"folder", "/somewhere/else"}}), "Choose the folder in a dialog first", 0},
  };
  for (const auto& c : cases) {
    if (*c.want != '\0') {
      EXPECT_EQ(fails("save_backup_config", {{"config", c.config}}), c.want) << c.config;
      continue;
    }
    EXPECT_TRUE(ok("save_backup_config", {{"config", c.config}}).is_null());
    EXPECT_EQ(ok("get_backup_config")["config"]["keep"], c.keep) << c.config;
  }
  EXPECT_EQ(fails("save_backup_config"),
            "invalid args `config` for command `save_backup_config`: command save_backup_config missing required key config");

  // The stored folder may be saved again in a later run, when no dialog has picked it.
  ok("save_backup_config", {{"config", config({{"enabled", true}, {"folder", folder}})}});
  t.host.chosen.clear();
  ok("save_backup_config", {{"config", config({{"enabled", true}, {"folder", folder}, {"frequency", "fortnightly"},
                                               {"last_run_at", "forged"}, {"last_error", "forged"}})}});
  const json stored = ok("get_backup_config")["config"];
  EXPECT_EQ(stored["frequency"], "fortnightly");  // stored unchanged; the scheduler reads it as daily
  EXPECT_TRUE(stored["last_run_at"].is_null());    // the page cannot write the scheduler's record
  EXPECT_TRUE(stored["last_error"].is_null());
}

TEST_F(BackupCommands, BackupNowUsesTheGivenOrConfiguredFolderAndPrunesOnlyTheConfiguredOne) {
  EXPECT_EQ(fails("backup_now"), "Choose a folder for the backup");
  EXPECT_EQ(fails("backup_now", {{"folder", ""}}), "Choose a folder for the backup");

  const std::string configured = chosen_folder("configured");
  const std::string other = chosen_folder("other");
  // Old archives beyond keep, named as backups.
  for (const char* year : {"2001", "2002", "2003"})
    std::ofstream(fs::path(configured) / ("Tallyvane-backup-" + std::string(year) + "-01-01_000000.zip")) << "old";
  for (const char* year : {"2001", "2002", "2003"})
    std::ofstream(fs::path(other) / ("Tallyvane-backup-" + std::string(year) + "-01-01_000000.zip")) << "old";
  ok("save_backup_config", {{"config", config({{"enabled", false}, {"folder", configured}, {"keep", 2}})}});

  // The configured folder while automatic backups are off: nothing pruned.
  const json first = ok("backup_now", {{"folder", nullptr}});
  ASSERT_TRUE(first.is_string());
  EXPECT_TRUE(first.get<std::string>().starts_with(configured + "/Tallyvane-backup-"));
  // Recorded as the program's own file, so that the page may show it in the file manager.
  EXPECT_EQ(t.host.written, std::vector<std::string>{first.get<std::string>()});
  EXPECT_EQ(archives(configured), 4u);

  ok("save_backup_config", {{"config", config({{"enabled", true}, {"folder", configured}, {"keep", 2}})}});
  // Another folder, or the configured one spelt otherwise: nothing pruned.
  ok("backup_now", {{"folder", other}});
  EXPECT_EQ(archives(other), 4u);
  t.host.chosen.insert(configured + "/");
  ok("backup_now", {{"folder", configured + "/"}});
  EXPECT_GE(archives(configured), 4u);
  // The configured folder itself: pruned to the two newest.
  ok("backup_now");
  EXPECT_EQ(archives(configured), 2u);
  const json listed = ok("get_backup_config")["backups"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0]["name"].get<std::string>() > "Tallyvane-backup-2003");

  // A new folder is created with its parents; one the user never picked is refused.
  t.host.chosen.insert(t.dir.path().string() + "/new/deeper");
  EXPECT_TRUE(ok("backup_now", {{"folder", t.dir.path().string() + "/new/deeper"}}).is_string());
  EXPECT_EQ(fails("backup_now", {{"folder", "/tmp/anywhere"}}), "Choose the folder in a dialog first");
}

TEST_F(BackupCommands, RestoreTakesAListedOrChosenArchive) {
  ok("create_business", {{"input", {{"name", "Acme"}}}, {"apply_preset", false}});
  const std::string folder = chosen_folder("sync");
  ok("save_backup_config", {{"config", config({{"enabled", true}, {"folder", folder}})}});
  const std::string archive = ok("backup_now").get<std::string>();
  ok("create_business", {{"input", {{"name", "Later"}}}, {"apply_preset", false}});
  ASSERT_EQ(ok("bootstrap")["businesses"].size(), 2u);

  // Listed in the configured folder: the page may restore it without a dialog in this run.
  t.host.chosen.clear();
  const json safety = ok("restore_backup", {{"path", archive}});
  ASSERT_TRUE(safety.is_string());
  EXPECT_TRUE(safety.get<std::string>().starts_with(fs::absolute(t.dir.path()).string() + "/safety-backups/Tallyvane-backup-"));
  EXPECT_EQ(ok("bootstrap")["businesses"].size(), 1u);

  // Anything else must come from a dialog.
  std::ofstream(t.dir.path() / "elsewhere.zip") << "x";
  const std::string elsewhere = (t.dir.path() / "elsewhere.zip").string();
  EXPECT_EQ(fails("restore_backup", {{"path", elsewhere}}), "Choose the file in a dialog first");
  t.host.chosen.insert(elsewhere);
  EXPECT_EQ(fails("restore_backup", {{"path", elsewhere}}), "Backup archive error: invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(fails("restore_backup"),
            "invalid args `path` for command `restore_backup`: command restore_backup missing required key path");
}

// The restore runs on the blocking pool: while it waits (here for background work to leave the
// restore gate; in life while it unpacks thousands of files) the main thread answers.
TEST_F(BackupCommands, TheMainThreadAnswersWhileARestoreRuns) {
  ok("create_business", {{"input", {{"name", "Acme"}}}, {"apply_preset", false}});
  const std::string folder = chosen_folder("sync");
  const std::string archive = ok("backup_now", {{"folder", folder}}).get<std::string>();
  t.host.chosen.insert(archive);
  ok("create_business", {{"input", {{"name", "Later"}}}, {"apply_preset", false}});

  std::optional<RestoreGate::Pass> background(t.app->state().restore_gate->enter("send_document_email"));
  testing::ReplyBox restore;
  ASSERT_TRUE(dispatch_command(*t.app, "restore_backup", {{"path", archive}}, restore.fn()));
  EXPECT_EQ(ok("bootstrap")["businesses"].size(), 2u);
  EXPECT_EQ(restore.count(), 0u);

  background.reset();
  const auto done = restore.wait();
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->ok) << done->text;
  EXPECT_EQ(ok("bootstrap")["businesses"].size(), 1u);
}

// A restore that gives up waiting for background work says which work it waited for, each kind
// once; every command that passes the gate has words of its own (before, whatever ran, the words
// were "sending, or a scheduled backup").
TEST_F(BackupCommands, ARestoreThatGivesUpNamesTheWorkStillRunning) {
  const std::string archive = (t.dir.path() / "any.zip").string();
  t.host.chosen.insert(archive);
  t.app->state().restore_wait = std::chrono::milliseconds(0);
  RestoreGate& gate = *t.app->state().restore_gate;
  const auto refusal = [&](std::initializer_list<std::string_view> work) {
    std::vector<RestoreGate::Pass> passes;
    for (const auto w : work) passes.push_back(gate.enter(w));
    return fails("restore_backup", {{"path", archive}});
  };
  const auto words = [](std::string_view what) {
    return "Tallyvane is still finishing work in the background (" + std::string(what) + "). Try again in a moment.";
  };
  EXPECT_EQ(refusal({"send_document_email"}), words("sending"));
  EXPECT_EQ(refusal({"scheduler"}), words("the scheduled recurring invoices and backup"));
  EXPECT_EQ(refusal({"set_business_logo"}), words("choosing a logo"));
  EXPECT_EQ(refusal({"set_business_logo", "send_statement_email", "preview_theme", "send_document_email"}),
            words("sending, choosing a logo and a preview"));
  for (const std::string_view name : command_table().names()) {
    const Runs runs = command_table().find(name)->runs;
    if (runs == Runs::task || runs == Runs::blocking) {
      EXPECT_EQ(refusal({name}).find("other work"), std::string::npos) << name;
    }
  }
}

// A restore asked while a logo is being chosen waits for the choice, which answers from the logo's
// sizes, and then restores (before: the choice of this JPEG decoded for tens of seconds and the
// restore gave up after 15 with "sending, or a scheduled backup"). The choice is held where it
// asks whether its file was chosen, inside the gate, until the restore waits behind it.
TEST_F(BackupCommands, ARestoreAskedWhileALogoIsChosenWaitsForItAndRestores) {
  const std::int64_t id = ok("create_business", {{"input", {{"name", "Acme"}}}, {"apply_preset", false}}).get<std::int64_t>();
  const std::string archive = ok("backup_now", {{"folder", chosen_folder("sync")}}).get<std::string>();
  t.host.chosen.insert(archive);
  const pdf::test::Bytes jpeg = pdf::test::progressive_jpeg(5000, 5000, 2000);
  const std::string logo = (t.dir.path() / "scans.jpg").string();
  std::ofstream(logo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  t.host.chosen.insert(logo);

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
  t.host.on_chosen_check = [&](const std::string& path) {
    if (path != logo) return;
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  const auto hold_a_choice = [&] {
    std::unique_lock lock(mutex);
    held = released = false;
  };
  const auto when_held = [&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  };
  const auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  RestoreGate& gate = *t.app->state().restore_gate;

  // The restore gives up at once: the words name the choice.
  t.app->state().restore_wait = std::chrono::milliseconds(0);
  hold_a_choice();
  testing::ReplyBox first_choice;
  ASSERT_TRUE(dispatch_command(*t.app, "set_business_logo", {{"business_id", id}, {"source_path", logo}}, first_choice.fn()));
  when_held();
  EXPECT_EQ(fails("restore_backup", {{"path", archive}}),
            "Tallyvane is still finishing work in the background (choosing a logo). Try again in a moment.");
  release();
  const auto first = first_choice.wait();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, "Logo JPG images must not have more than 100 scans");

  // The restore waits its usual time: the choice ends well within it, and the data is restored.
  t.app->state().restore_wait = std::chrono::seconds(15);
  hold_a_choice();
  testing::ReplyBox choice;
  ASSERT_TRUE(dispatch_command(*t.app, "set_business_logo", {{"business_id", id}, {"source_path", logo}}, choice.fn()));
  when_held();
  ok("create_business", {{"input", {{"name", "Later"}}}, {"apply_preset", false}});
  testing::ReplyBox restore;
  ASSERT_TRUE(dispatch_command(*t.app, "restore_backup", {{"path", archive}}, restore.fn()));
  while (!gate.restore_waiting()) std::this_thread::yield();
  release();
  const auto chosen = choice.wait();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->value, "Logo JPG images must not have more than 100 scans");
  const auto restored = restore.wait();
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->ok) << restored->value;
  EXPECT_EQ(ok("bootstrap")["businesses"].size(), 1u);
  t.host.on_chosen_check = nullptr;
}

}  // namespace
}  // namespace tally::app
