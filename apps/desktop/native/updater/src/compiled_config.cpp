// The updater settings fixed by the build.
#include <string>
#include <system_error>

#include "tally/app/updater/updater.hpp"
#include "tally/app/version.hpp"

#ifndef TALLY_UPDATE_ENDPOINT
#define TALLY_UPDATE_ENDPOINT ""
#endif
#ifndef TALLY_UPDATE_PUBKEY
#define TALLY_UPDATE_PUBKEY ""
#endif

namespace tally::app::updater {

UpdaterConfig compiled_config() {
  std::error_code ec;
  // Once an update has been renamed over the running file, Linux shows this link's target with "
  // (deleted)" appended, so a later read would name no installed file. A failed read leaves
  // install_path empty instead of throwing.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return UpdaterConfig{.endpoint = TALLY_UPDATE_ENDPOINT,
                       .public_key = TALLY_UPDATE_PUBKEY,
                       .current_version = std::string(tally::app::app_version),
                       .install_path = ec ? std::filesystem::path() : exe,
                       .ca_file = {}};
}

}  // namespace tally::app::updater
