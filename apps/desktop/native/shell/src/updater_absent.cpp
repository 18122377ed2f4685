// Builds without the updater library: the page's update calls answer that updates are not available.
#include "updater_plugin.hpp"

namespace tally::shell {

std::unique_ptr<host::UpdaterPlugin> make_updater_plugin(app::Host&) { return nullptr; }

}  // namespace tally::shell
