// The scheduler on a real database with short timings and a clock of the test's: it issues what
// is due without being asked, takes automatic backups when they are due and records them, keeps
// going after a failed round, and stops with the runtime.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "documents_test_support.hpp"
#include "tally/app/scheduler.hpp"
#include "tally/backup/backup_archive.hpp"
#include "tally/backup/backup_config.hpp"
#include "tally/backup/backup_time.hpp"

namespace tally::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class Scheduler : public testing::DocumentsTest {
protected:
  // Polls `done` for up to five seconds; the scheduler works on its own thread.
  template <class Pred>
  bool eventually(Pred done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }
  std::int64_t invoices() { return one("SELECT COUNT(*) AS n FROM documents")["n"].get<std::int64_t>(); }
};

TEST_F(Scheduler, IssuesDueRecurringInvoicesOnItsOwn) {
  json in{{"customer_id", alice}, {"name", "Hosting"},          {"frequency", "monthly"},
          {"interval", 1},        {"start_date", "2025-04-15"}, {"active", true},
          {"template", input("invoice", alice, {line("Hosting", "1", "10.00")})}};
  ok("save_recurring", {{"business_id", biz}, {"input", in}});

  start_scheduler(*t.app, {.start_delay = 0ms, .pause = 20ms});
  ASSERT_TRUE(eventually([&] { return invoices() == 3; }));  // April, May and June
  t.app->runtime().shutdown();
  EXPECT_EQ(invoices(), 3);  // later rounds find nothing more due
  ASSERT_FALSE(t.host.events.empty());
  EXPECT_EQ(t.host.events[0], (std::pair<std::string, json>{"data-changed", "recurring"}));
  EXPECT_EQ(t.host.events.size(), 1u);
}

TEST_F(Scheduler, AFailedRoundIsReportedAndTheNextOneStillRuns) {
  insert("ALTER TABLE recurring_profiles RENAME TO recurring_profiles_away", {});
  // A backup set up but not yet due makes each cycle read the clock once, after its recurring
  // half: a read proves a whole failed round has run, however slowly the machine goes.
  const auto later = std::chrono::sys_days(std::chrono::year(2200) / 1 / 1);
  ASSERT_TRUE(backup::store_backup_config(*t.app->state().db, {.enabled = true, .folder = (t.dir.path() / "sync").string(),
                                                               .last_run_at = backup::local_rfc3339(later)}));
  auto cycles = std::make_shared<std::atomic<int>>(0);  // shared: the loop may outlive a failed check
  ::testing::internal::CaptureStderr();
  start_scheduler(*t.app, {.start_delay = 0ms, .pause = 20ms, .now = [cycles, later] {
                             ++*cycles;
                             return backup::TimePoint(later - std::chrono::hours(1));
                           }});
  ASSERT_TRUE(eventually([&] { return *cycles > 0; }));
  insert("ALTER TABLE recurring_profiles_away RENAME TO recurring_profiles", {});
  json in{{"customer_id", alice}, {"name", "Hosting"},          {"frequency", "monthly"},
          {"interval", 1},        {"start_date", "2025-06-15"}, {"active", true},
          {"template", input("invoice", alice, {line("Hosting", "1", "10.00")})}};
  ok("save_recurring", {{"business_id", biz}, {"input", in}});
  EXPECT_TRUE(eventually([&] { return invoices() == 1; }));
  t.app->runtime().shutdown();
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("recurring job failed: database error: no such table"), std::string::npos) << err;
}

TEST_F(Scheduler, ShutdownEndsTheWaitAtOnce) {
  const auto wait = std::chrono::minutes(2);
  start_scheduler(*t.app, {.start_delay = wait, .pause = wait});
  const auto start = std::chrono::steady_clock::now();
  t.app->runtime().shutdown();
  // Measured against the wait's own length, which no slow machine nears.
  EXPECT_LT(std::chrono::steady_clock::now() - start, wait);
  EXPECT_EQ(invoices(), 0);
}

TEST(BackupDue, ByTheAgeOfTheLastAttemptAndTheFrequency) {
  const backup::TimePoint now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 12h;
  auto at = [&](std::chrono::seconds ago) { return std::optional<std::string>(backup::local_rfc3339(now - ago)); };
  struct Case {
    const char* frequency;
    std::optional<std::string> last_run_at;
    bool due;
  };
  const Case cases[] = {
      {"daily", std::nullopt, true},
      {"daily", at(82'799s), false},
      {"daily", at(82'800s), true},
      {"weekly", at(601'199s), false},
      {"weekly", at(601'200s), true},
      {"Weekly", at(82'800s), true},  // only "weekly" itself is weekly
      {"fortnightly", at(82'800s), true},
      {"daily", std::string(""), true},
      {"daily", std::string("2026-03-01"), true},
      {"daily", at(-3600s), false},         // an hour in the future
      {"daily", at(82'800s - 3600s), false},  // a day from that future time: not yet
      {"daily", std::string("2026-03-01T13:00:00+02:00"), false},  // 11:00 UTC: an hour ago
      {"daily", std::string("2026-02-28T12:59:59+00:00"), true},
      // Any stored text has an answer; one the clock can never reach counts as never run.
      {"daily", std::string("0001-01-01T00:00:00Z"), true},
      {"daily", std::string("1000-01-01T00:00:00+00:00"), true},
      {"weekly", std::string("1677-09-21T00:12:44Z"), true},  // further back than the clock's type spans
      {"daily", std::string("2262-04-11T23:47:15Z"), false},  // the last readable second: waits for it
      {"daily", std::string("2300-01-01T00:00:00+00:00"), true},
      {"daily", std::string("9999-12-31T23:59:59+00:00"), true},
      {"daily", std::string("garbage"), true},
      {"daily", std::string("2026-02-28T13:00:00.000000001Z"), false},  // 82,799.999999999 s
      {"daily", std::string("2026-02-28T12:59:59.999999999-00:00"), true},
  };
  for (const auto& c : cases) {
    const backup::BackupConfig config{.enabled = true, .folder = "/b", .frequency = c.frequency, .last_run_at = c.last_run_at};
    EXPECT_EQ(backup_due(config, now), c.due) << c.frequency << " " << c.last_run_at.value_or("(none)");
  }
  // The clock at one end of its range and the last attempt at the other.
  const backup::BackupConfig first{.enabled = true, .folder = "/b", .last_run_at = "1677-09-21T00:12:44Z"};
  const backup::BackupConfig last{.enabled = true, .folder = "/b", .last_run_at = "2262-04-11T23:47:15Z"};
  EXPECT_TRUE(backup_due(first, *backup::parse_rfc3339(*last.last_run_at)));
  EXPECT_FALSE(backup_due(last, *backup::parse_rfc3339(*first.last_run_at)));
}

class ScheduledBackup : public Scheduler {
protected:
  backup::TimePoint now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 12h;
  backup::Clock clock = [this] { return now; };
  std::filesystem::path folder = t.dir.path() / "sync";

  backup::BackupConfig stored() { return backup::load_backup_config(*t.app->state().db); }
  void store(const backup::BackupConfig& c) { ASSERT_TRUE(backup::store_backup_config(*t.app->state().db, c)); }
  std::size_t events() { return t.host.events.size(); }
};

TEST_F(ScheduledBackup, WritesRecordsAndEmitsWhenDueAndOnlyThen) {
  run_scheduled_backup(*t.app, clock);  // nothing stored: automatic backups are off
  store({.enabled = true, .folder = ""});
  run_scheduled_backup(*t.app, clock);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(events(), 0u);

  store({.enabled = true, .folder = folder.string(), .keep = 2});
  run_scheduled_backup(*t.app, clock);
  auto c = stored();
  ASSERT_TRUE(c.last_path);
  EXPECT_TRUE(std::filesystem::exists(*c.last_path));
  EXPECT_EQ(std::filesystem::path(*c.last_path).parent_path(), folder);  // the folder was made
  EXPECT_EQ(c.last_run_at, backup::local_rfc3339(now));
  EXPECT_FALSE(c.last_error);
  ASSERT_EQ(events(), 1u);
  EXPECT_EQ(t.host.events[0], (std::pair<std::string, json>{"backup-completed", nullptr}));

  now += 82'799s;  // not due yet
  run_scheduled_backup(*t.app, clock);
  EXPECT_EQ(events(), 1u);

  // A folder that cannot be made: the failure is recorded, the previous archive's path kept, the
  // event still sent, and the next attempt waits a whole interval.
  now += 1s;
  const std::string first_path = *c.last_path;
  std::ofstream(t.dir.path() / "a-file") << "x";
  auto blocked = stored();
  blocked.folder = (t.dir.path() / "a-file" / "sub").string();
  store(blocked);
  run_scheduled_backup(*t.app, clock);
  c = stored();
  EXPECT_EQ(c.last_error, "File error: Not a directory");
  EXPECT_EQ(c.last_path, first_path);
  EXPECT_EQ(c.last_run_at, backup::local_rfc3339(now));
  EXPECT_EQ(events(), 2u);

  // A success after it clears the error and prunes the folder to keep.
  now += 82'800s;
  c.folder = folder.string();
  store(c);
  for (int i = 0; i < 3; ++i) {
    run_scheduled_backup(*t.app, clock);
    now += 82'800s;
  }
  c = stored();
  EXPECT_FALSE(c.last_error);
  EXPECT_EQ(backup::list_backups(folder).size(), 2u);
  EXPECT_EQ(events(), 5u);
}

// A last attempt the clock can never reach (stored by hand, or carried by a restored archive)
// neither stops automatic backups for good nor leaves the record: the next round backs up and
// writes the real time, and the round after waits for the interval.
TEST_F(ScheduledBackup, ALastAttemptTheClockCannotReachIsReplacedByTheNextBackup) {
  for (const char* stored_time : {"9999-12-31T23:59:59+00:00", "2300-01-01T00:00:00Z", "1000-01-01T00:00:00Z"}) {
    store({.enabled = true, .folder = folder.string(), .last_run_at = stored_time});
    const auto before = events();
    run_scheduled_backup(*t.app, clock);
    const auto c = stored();
    EXPECT_EQ(c.last_run_at, backup::local_rfc3339(now)) << stored_time;
    EXPECT_TRUE(c.last_path && std::filesystem::exists(*c.last_path)) << stored_time;
    run_scheduled_backup(*t.app, clock);
    EXPECT_EQ(events(), before + 1) << stored_time;
    now += 1s;  // a new archive name for the next round
  }
}

TEST_F(ScheduledBackup, ASettingSavedDuringTheBackupIsKept) {
  store({.enabled = true, .folder = folder.string(), .keep = 14});
  // The page saves while the archive is being written (the clock is read inside the backup).
  int reads = 0;
  backup::Clock saving_clock = [&] {
    if (++reads == 2) {
      EXPECT_TRUE(backup::save_backup_config(*t.app->state().db,
                                            {.enabled = true, .folder = folder.string(), .frequency = "weekly", .keep = 3}));
    }
    return now;
  };
  run_scheduled_backup(*t.app, saving_clock);
  const auto c = stored();
  EXPECT_EQ(c.frequency, "weekly");
  EXPECT_EQ(c.keep, 3u);
  EXPECT_TRUE(c.last_path);
}

TEST_F(ScheduledBackup, ARecordThatCannotBeStoredGoesToStderrWithoutEvent) {
  store({.enabled = true, .folder = folder.string()});
  insert("CREATE TRIGGER keep_backup BEFORE UPDATE ON settings WHEN NEW.key = 'backup' "
         "BEGIN SELECT RAISE(ABORT, 'read-only setting'); END",
         {});
  ::testing::internal::CaptureStderr();
  run_scheduled_backup(*t.app, clock);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "backup job failed: database error: read-only setting\n");
  EXPECT_EQ(events(), 0u);
  EXPECT_FALSE(stored().last_run_at);  // due again next cycle
}

TEST_F(ScheduledBackup, TheLoopBacksUpAfterTheRecurringJob) {
  store({.enabled = true, .folder = folder.string()});
  start_scheduler(*t.app, {.start_delay = 0ms, .pause = 1h, .now = clock});
  ASSERT_TRUE(eventually([&] { return stored().last_path.has_value(); }));
  t.app->runtime().shutdown();
  EXPECT_EQ(backup::list_backups(folder).size(), 1u);
}

}  // namespace
}  // namespace tally::app
