// The updater: asks the release host whether a newer version exists, downloads its package,
// checks its minisign signature against the public key this build trusts, and only then replaces
// the installed executable. Network calls block: run them off the window's main loop.
//
// The package for Linux is the new `tallyvane` executable itself (one self-contained file);
// installing renames it over the running executable, and the page then restarts the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/app/updater/manifest.hpp"

namespace tally::app::updater {

struct UpdaterConfig {
  std::string endpoint;                // address of "latest.json"; empty: updates not configured
  std::string public_key;              // minisign public key; empty: updates not configured
  std::string current_version;         // the running version
  std::filesystem::path install_path;  // the file an update replaces
  std::string ca_file;                 // when set, the only trusted authorities (tests); else the system's
  // Nothing larger is downloaded: a manifest is a few hundred bytes, the program some tens of MB.
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_package_bytes = 256u << 20;
};

// What this build was configured with: the endpoint and key given to CMake (TALLY_UPDATE_ENDPOINT,
// TALLY_UPDATE_PUBKEY), the program's version, and the running executable. Call it at start-up:
// once an update has replaced the executable, the running one no longer has a path.
UpdaterConfig compiled_config();

using ProgressFn = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// None when the manifest's version is not newer than the running one.
[[nodiscard]] std::expected<std::optional<UpdateInfo>, std::string> check(const UpdaterConfig& config);

// Downloads to a private temporary file, verifies the signature, then replaces install_path.
// Nothing downloaded is used before it verifies; on any failure the installed file stays as it was.
// The manifest is not signed, so the signature's trusted comment must name the offered version
// and this platform (as words, e.g. "tallyvane 1.0.2 linux-x86_64"): an older signed build
// offered as new, or another platform's, is refused.
[[nodiscard]] std::expected<void, std::string> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                                      const ProgressFn& progress);

// The shell's "plugin:updater|..." commands over the functions above, with JSON arguments and
// replies. `invoke` blocks: call it from a worker thread and hand its result back to the main loop.
class Updater {
public:
  using EmitFn = std::function<void(std::string_view event, const nlohmann::json& payload)>;

  explicit Updater(UpdaterConfig config);

  // `command` is "check" or "download_and_install" (with or without the "plugin:updater|" prefix).
  // check → null or {version, notes, date}; download_and_install → null, emitting
  // "updater-progress" {downloaded, total (null when unknown)} while downloading. It installs the
  // update the last check offered, checking again when there was none.
  [[nodiscard]] std::expected<nlohmann::json, std::string> invoke(std::string_view command, const nlohmann::json& args,
                                                    const EmitFn& emit);

private:
  [[nodiscard]] std::expected<nlohmann::json, std::string> invoke_locked(std::string_view command, const nlohmann::json& args,
                                                           const EmitFn& emit);

  UpdaterConfig config_;
  std::mutex mutex_;  // one update action at a time
  std::optional<UpdateInfo> offered_;
};

}  // namespace tally::app::updater
