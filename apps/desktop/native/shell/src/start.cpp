// Binds the shell to the back end's two entry points.
#include "start.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell.hpp"
#include "updater_plugin.hpp"
#include "tally/app/app.hpp"
#include "tally/app/dispatch.hpp"
#include "tally/host/allocator.hpp"

namespace tally::shell {

void start() {
  host::keep_large_blocks();
  std::unique_ptr<app::App> app;
  host::Backend backend{
      .setup = [&app](app::Host& host) -> std::expected<void, std::string> {
        auto made = app::setup_app(host);
        if (!made) return std::unexpected(made.error());
        app = std::move(*made);
        return {};
      },
      .dispatch = [&app](std::string_view name, nlohmann::json args, host::Reply reply) {
        return app::dispatch_command(*app, name, std::move(args), std::move(reply));
      },
  };
  int code = run(backend, {.make_updater = make_updater_plugin, .extra_user_script = {}});
  // Work in flight (task commands, the scheduler) ends with the process; nothing waits for it.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tally::shell
