// The update manifest "latest.json": the newest release's version, notes, date and, per platform,
// the package's address and signature.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tally::app::updater {

struct UpdateInfo {
  std::string version;
  std::string notes;                // empty when the manifest has none
  std::optional<std::string> date;  // the manifest's pub_date, as written
  std::string url;                  // the package for this platform
  std::string signature;            // its minisign signature, as the manifest carries it
};

// The platform key of this build in the manifest's "platforms", e.g. "linux-x86_64".
std::string_view platform_key();

// Reads the manifest and answers the update it offers when its version is newer than `current`,
// or none when it is the same or older.
[[nodiscard]] std::expected<std::optional<UpdateInfo>, std::string> read_manifest(std::string_view body,
                                                                    std::string_view current,
                                                                    std::string_view platform);

}  // namespace tally::app::updater
