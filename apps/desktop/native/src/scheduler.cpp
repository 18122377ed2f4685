// The background scheduler.
#include "tally/app/scheduler.hpp"

#include <cstdio>

#include "tally/app/app.hpp"
#include "tally/app/config.hpp"
#include "tally/app/recurring_job.hpp"
#include "tally/backup/backup_archive.hpp"

namespace tally::app {

namespace {

void scheduler_loop(App& app, SchedulerTiming timing) {
  if (!app.runtime().sleep_for(timing.start_delay)) return;
  for (;;) {
    {
      // The cycle writes (invoices, an archive, the backup record): never into data a restore is
      // replacing.
      auto pass = app.state().restore_gate->enter("scheduler");
      // The job emits its own "data-changed"; its count is not needed here.
      if (auto made = run_recurring_job(app); !made) {
        std::fprintf(stderr, "recurring job failed: %s\n", made.error().text().c_str());
      }
      run_scheduled_backup(app, timing.now);
    }
    if (!app.runtime().sleep_for(timing.pause)) return;
  }
}

}  // namespace

bool backup_due(const backup::BackupConfig& config, backup::TimePoint now) {
  if (!config.last_run_at) return true;
  const auto last = backup::parse_rfc3339(*config.last_run_at);
  if (!last) return true;
  const auto interval = config.frequency == "weekly" ? weekly_interval : daily_interval;
  // Two readable times can lie further apart than the clock's type counts (three centuries or
  // more); that is past any interval, or far in the future.
  backup::TimePoint::rep elapsed = 0;
  if (__builtin_sub_overflow(now.time_since_epoch().count(), last->time_since_epoch().count(), &elapsed))
    return now > *last;
  return std::chrono::duration_cast<std::chrono::seconds>(backup::TimePoint::duration(elapsed)) >= interval;
}

void run_scheduled_backup(App& app, const backup::Clock& now) {
  AppState& state = app.state();
  const backup::BackupConfig config = backup::load_backup_config(*state.db);
  if (!config.enabled || config.folder.empty() || !backup_due(config, now())) return;

  backup::BackupOutcome outcome;
  auto made = backup::create_backup({.db = *state.db, .data_dir = state.data_dir, .app_version = app_version},
                                   config.folder, now);
  if (made) {
    outcome.path = *made;
    backup::prune_backups(config.folder, config.keep);
  } else {
    outcome.error = made.error().text();
  }
  outcome.run_at = backup::local_rfc3339(now());
  if (auto stored = backup::record_backup_outcome(*state.db, outcome); !stored) {
    std::fprintf(stderr, "backup job failed: %s\n", stored.error().text().c_str());
    return;
  }
  app.host().emit("backup-completed", nullptr);
}

void start_scheduler(App& app, SchedulerTiming timing) {
  // On the blocking pool: the loop keeps its thread through every wait, and the workers stay free
  // for the task commands.
  app.runtime().spawn_blocking([&app, timing = std::move(timing)] { scheduler_loop(app, timing); });
}

}  // namespace tally::app
