// The desktop shell: start-up in its fixed order, the window "main" with the embedded page, the
// bridge between page and back end, and events to the page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tally/host/router.hpp"

namespace tally::shell {

struct RunOptions {
  // The updater plugin, made while the application context is built; none: update calls answer
  // that updates are not available.
  std::function<std::unique_ptr<host::UpdaterPlugin>(app::Host&)> make_updater;
  // A further script run at the end of loading the page; only test programs set it.
  std::string extra_user_script;
};

// Assembles the shell around `backend`, runs the event loop and returns the exit code: 0 when the
// window was closed, 101 when start-up failed. A restart replaces the process and never returns.
int run(host::Backend& backend, const RunOptions& options = {});

}  // namespace tally::shell
