// The background scheduler (recurring invoices, automatic backups).
#pragma once

namespace tally::app {

class App;

// Started by the set-up step once AppState exists; detached, nothing is read back from it.
void start_scheduler(App& app);

}  // namespace tally::app
