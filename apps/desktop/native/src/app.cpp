// The set-up step: data folder, database connection, AppState, scheduler.
#include "tally/app/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "tally/app/config.hpp"
#include "tally/app/scheduler.hpp"
#include "tally/backup/backup_config.hpp"
#include "tally/backup/leftovers.hpp"
#include "tally/backup/restore.hpp"
#include "tally/books/page_cache_warmup.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/integrity.hpp"
#include "tally/store/row.hpp"
#include "tally/store/schema.hpp"

namespace tally::app {

App::App(Host& host, std::shared_ptr<AppState> state)
    : host_(host),
      state_(std::move(state)),
      mail_(std::make_unique<MailServices>(default_mail_services())),
      runtime_(std::make_unique<Runtime>()) {}

App::~App() {
  // Under the lock, so that no commit is in the hook while the refresher goes away.
  if (kept_refresher_) state_->db->lock()->on_commit(nullptr);
  runtime_->shutdown();
}

void App::refresh_kept_after_writes(const std::filesystem::path& file) {
  kept_refresher_ = std::make_shared<KeptRefresher>(*runtime_, state_, file);
  state_->db->lock()->on_commit([refresher = std::weak_ptr(kept_refresher_)] {
    if (auto r = refresher.lock()) r->changed();
  });
}

namespace {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// A connection opened but not configured is dropped (closed) with the returned error.
[[nodiscard]] std::expected<store::Connection, store::DbError> open_database(const std::filesystem::path& file) {
  auto conn = store::Connection::open(file);
  if (!conn) return conn;
  if (auto wal = conn->use_wal(); !wal) return std::unexpected(wal.error());
  if (auto set = conn->use_app_settings(); !set) return std::unexpected(set.error());
  if (auto migrated = store::migrate(*conn); !migrated) return std::unexpected(migrated.error());
  // Once per file (the first start after an update takes a second or two at a hundred thousand
  // documents); without them every read still gives the same answer, only slower.
  if (auto indexed = store::create_read_indexes(*conn); !indexed)
    std::fprintf(stderr, "read indexes not created: %s\n", indexed.error().text().c_str());
  return conn;
}

// On the blocking pool with a connection of its own: the first screen does not wait for the
// check, and commands go on meanwhile.
void check_database_in_background(App& app, std::filesystem::path file) {
  app.runtime().spawn_blocking([&app, file = std::move(file)] {
    auto damage = store::find_damage(file);
    if (!damage) {
      std::fprintf(stderr, "database check could not run: %s\n", damage.error().text().c_str());
      return;
    }
    if (!*damage) return;
    std::fprintf(stderr, "database file is damaged: %s\n", (*damage)->c_str());
    {
      auto conn = app.state().db->lock();
      if (auto refused = conn->refuse_writes(std::string(damaged_database_message)); !refused) {
        std::fprintf(stderr, "could not turn writes off: %s\n", refused.error().text().c_str());
        return;
      }
    }
    app.host().emit("data-changed", "database-damaged");
  });
}

// On the blocking pool (page_cache_warmup.hpp says which pages and why).
void warm_page_cache_in_background(App& app) {
  app.runtime().spawn_blocking([&app] {
    books::warm_page_cache(*app.state().db, *app.state().dashboard_cache, [&app] { return app.runtime().stopping(); });
  });
}

// What a backup or a restore of a killed process left (leftovers.hpp), on the blocking pool: a
// staging folder of a large restore takes a while to remove, and nothing waits for it.
void sweep_leftovers_in_background(App& app) {
  // Read here: the environment is not to be read beside a thread that may change it.
  std::error_code ec;
  const std::filesystem::path temp_dir = std::filesystem::temp_directory_path(ec);
  const std::filesystem::path data_dir = std::filesystem::absolute(app.state().data_dir, ec);
  if (ec) return;
  app.runtime().spawn_blocking([&app, temp_dir, data_dir] {
    const std::filesystem::path folders[] = {data_dir / backup::safety_folder_name,
                                             backup::load_backup_config(*app.state().db).folder};
    backup::sweep_leftovers(temp_dir, data_dir, folders);
  });
}

}  // namespace

[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_data_dir() {
  // Used unchanged: not trimmed, not validated. A value that is not UTF-8 counts as unset.
  if (const char* dir = std::getenv("TALLYVANE_DATA_DIR"); dir && store::is_valid_utf8(dir)) {
    return std::filesystem::path(dir);
  }
  std::filesystem::path base;
  // XDG's base-directory rules ignore a relative XDG_DATA_HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else if (auto home = home_dir()) {
    base = *home / ".local" / "share";
  } else {
    return std::unexpected(std::string("could not resolve the user's data folder: no home folder"));
  }
  return base / std::string(app_identifier);
}

[[nodiscard]] std::expected<std::unique_ptr<App>, std::string> setup_app(Host& host, SetupOptions options) {
  auto dir = resolve_data_dir();
  if (!dir) return std::unexpected(dir.error());

  std::error_code ec;
  std::filesystem::create_directories(*dir / "files", ec);
  if (ec) return std::unexpected(ec.message());

  const auto file = *dir / "tallyvane.db";
  auto conn = open_database(file);
  if (!conn) return std::unexpected("Could not open database: " + conn.error().text());

  auto state = std::make_shared<AppState>(AppState{
      .data_dir = std::move(*dir),
      .db = std::make_shared<store::Db>(std::move(*conn)),
  });
  auto app = std::make_unique<App>(host, std::move(state));
  check_database_in_background(*app, file);
  if (options.warm_page_cache) warm_page_cache_in_background(*app);
  if (options.refresh_kept) app->refresh_kept_after_writes(file);
  sweep_leftovers_in_background(*app);
  if (options.scheduler) start_scheduler(*app);
  return app;
}

}  // namespace tally::app
