// The background scheduler.
#include "tally/app/scheduler.hpp"

namespace tally::app {

// No background job exists yet (the recurring-invoice job and automatic backups come with their
// subsystems), so nothing is started. When they exist, this spawns the long-lived task on
// app.runtime(), waiting between rounds with Runtime::sleep_for.
void start_scheduler(App&) {}

}  // namespace tally::app
