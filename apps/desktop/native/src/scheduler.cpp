// The background scheduler.
#include "tally/app/scheduler.hpp"

#include <cstdio>

#include "tally/app/app.hpp"
#include "tally/app/recurring_job.hpp"

namespace tally::app {

namespace {

void scheduler_loop(App& app, SchedulerTiming timing) {
  if (!app.runtime().sleep_for(timing.start_delay)) return;
  for (;;) {
    // The job emits its own "data-changed"; its count is not needed here.
    if (auto made = run_recurring_job(app); !made) {
      std::fprintf(stderr, "recurring job failed: %s\n", made.error().text().c_str());
    }
    if (!app.runtime().sleep_for(timing.pause)) return;
  }
}

}  // namespace

void start_scheduler(App& app, SchedulerTiming timing) {
  // On the blocking pool: the loop keeps its thread through every wait, and the workers stay free
  // for the task commands.
  app.runtime().spawn_blocking([&app, timing] { scheduler_loop(app, timing); });
}

}  // namespace tally::app
