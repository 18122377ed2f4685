// The back end without a window: the set-up step and the application value it hands the host.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tally/app/app_state.hpp"
#include "tally/app/host.hpp"
#include "tally/app/kept_refresher.hpp"
#include "tally/app/mail_services.hpp"
#include "tally/app/runtime.hpp"

namespace tally::app {

class App {
public:
  App(Host& host, std::shared_ptr<AppState> state);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Stops the runtime first: tasks not yet started are dropped and running ones finish, so no
  // task outlives the state and host it uses. A host that must not wait can end the process
  // without destroying the App.
  ~App();

  Host& host() const { return host_; }
  AppState& state() const { return *state_; }
  const std::shared_ptr<AppState>& shared_state() const { return state_; }
  Runtime& runtime() { return *runtime_; }
  // Password store, SMTP time limits and attachment PDFs of the e-mail commands and the
  // recurring job.
  MailServices& mail() { return *mail_; }

  // From now on every commit of the state's connection has the kept reports and dashboards
  // computed again in the background (kept_refresher.hpp); `file` is its database file.
  void refresh_kept_after_writes(const std::filesystem::path& file);

private:
  Host& host_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<MailServices> mail_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<KeptRefresher> kept_refresher_;  // after runtime_, which it uses
};

// The data folder: TALLYVANE_DATA_DIR unchanged when set to valid UTF-8 (relative to the current
// folder; empty means that folder), else $XDG_DATA_HOME (or ~/.local/share) joined with the
// application identifier. Fails when there is no home folder to resolve.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_data_dir();

struct SetupOptions {
  // Tests and benchmarks that fix "today" or time the recurring job keep the background job out.
  bool scheduler = true;
  // Reads the pages of the first screen's statements into the page cache in the background after
  // start-up. Tests and benchmarks that trace or time the connection's statements leave it out.
  bool warm_page_cache = true;
  // Computes the kept reports and dashboards again in the background after writes.
  bool refresh_kept = true;
};

// What every write answers once the database file has been found damaged.
inline constexpr std::string_view damaged_database_message =
    "The database file is damaged. Changes are turned off so that nothing more is lost: restore a backup "
    "(Settings → Backups) to keep working.";

// The set-up step, run once on the host's main thread before any command is served: the data
// folder and its files/, tallyvane.db with its PRAGMAs and migration, AppState, the scheduler,
// and a quick check of the database file in the background (the first screen does not wait for
// it). A damaged file turns writes off with damaged_database_message while reads go on, and the
// page is told through "data-changed" (payload "database-damaged"); bootstrap then answers
// `database_damaged` true.
// The error is the one line the host writes to stderr before exiting with code 101.
[[nodiscard]] std::expected<std::unique_ptr<App>, std::string> setup_app(Host& host, SetupOptions options = {});

}  // namespace tally::app
