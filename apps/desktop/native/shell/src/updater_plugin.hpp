// The updater plugin of the window.
#pragma once

#include <memory>

#include "tally/app/host.hpp"
#include "tally/host/plugins.hpp"

namespace tally::shell {

// The plugin over the updater library, configured from what this build was given. Call it at
// start-up, before an update can replace the executable.
std::unique_ptr<host::UpdaterPlugin> make_updater_plugin(app::Host& host);

}  // namespace tally::shell
