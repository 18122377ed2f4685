// The background scheduler: one long-lived task that issues due recurring invoices.
#pragma once

#include <chrono>

namespace tally::app {

class App;

struct SchedulerTiming {
  std::chrono::milliseconds start_delay{3'000};
  // Counted from the end of a round, so rounds drift by their own running time.
  std::chrono::milliseconds pause{1'800'000};
};

// Started by the set-up step once AppState exists; detached, nothing is read back from it. It
// ends only when the runtime shuts down with the process.
void start_scheduler(App& app, SchedulerTiming timing = {});

}  // namespace tally::app
