// The background scheduler: one long-lived task that, every cycle, issues due recurring invoices
// and then takes an automatic backup when one is due.
#pragma once

#include <chrono>

#include "tally/backup/backup_config.hpp"
#include "tally/backup/backup_time.hpp"

namespace tally::app {

class App;

struct SchedulerTiming {
  std::chrono::milliseconds start_delay{3'000};
  // Counted from the end of a cycle, so cycles drift by their own running time.
  std::chrono::milliseconds pause{1'800'000};
  // The wall clock the backup's due test, names and records read; tests move it.
  backup::Clock now = backup::system_now;
};

// Minimum age of the last automatic attempt before the next one: 23 hours, or 167 hours when the
// frequency is exactly "weekly". Whole hours short of a day or week, so a backup taken a little
// later each cycle does not slip a whole day.
inline constexpr std::chrono::seconds daily_interval{82'800};
inline constexpr std::chrono::seconds weekly_interval{601'200};

// Due when there is no last attempt, when it does not read as an RFC 3339 time (one the clock
// can never reach included, so year 9999 cannot stop backups for good), or when at least the
// interval has passed since it (a time in the future waits until the clock passes it by the
// interval). Being enabled with a folder is the caller's test.
bool backup_due(const backup::BackupConfig& config, backup::TimePoint now);

// The backup half of a cycle: when automatic backups are on and one is due, writes the archive,
// prunes the folder, records the outcome and emits "backup-completed". A failed backup is
// recorded too; only a record that cannot be stored goes to stderr ("backup job failed: {}").
void run_scheduled_backup(App& app, const backup::Clock& now);

// Started by the set-up step once AppState exists; detached, nothing is read back from it. It
// ends only when the runtime shuts down with the process.
void start_scheduler(App& app, SchedulerTiming timing = {});

}  // namespace tally::app
