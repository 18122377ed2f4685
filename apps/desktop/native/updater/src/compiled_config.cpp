// The updater settings fixed by the build.
#include <system_error>

#include "tally/app/updater/updater.hpp"

#ifndef TALLY_UPDATE_ENDPOINT
#define TALLY_UPDATE_ENDPOINT ""
#endif
#ifndef TALLY_UPDATE_PUBKEY
#define TALLY_UPDATE_PUBKEY ""
#endif
#ifndef TALLY_APP_VERSION
#define TALLY_APP_VERSION "1.0.1"
#endif

namespace tally::app::updater {

UpdaterConfig compiled_config() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return UpdaterConfig{.endpoint = TALLY_UPDATE_ENDPOINT,
                       .public_key = TALLY_UPDATE_PUBKEY,
                       .current_version = TALLY_APP_VERSION,
                       .install_path = ec ? std::filesystem::path() : exe,
                       .ca_file = {},
                       .max_manifest_bytes = UpdaterConfig{}.max_manifest_bytes,
                       .max_package_bytes = UpdaterConfig{}.max_package_bytes};
}

}  // namespace tally::app::updater
