// A folder of one operation's own under the system's temporary folder: made with mkdtemp (mode
// 0700, a name no one else holds), removed with everything in it when the value goes away, on
// every path. Snapshots and restore staging live in one, so no other user or concurrent backup
// can read, replace or race them. While one exists the temporary folder is held shared
// (FolderUse), so the start-up sweep of another process never takes it for a leftover.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "tally/backup/folder_use.hpp"

namespace tally::backup {

class PrivateDir {
public:
  // "<temporary folder>/<prefix>XXXXXX".
  [[nodiscard]] static std::expected<PrivateDir, std::error_code> create(std::string_view prefix);

  PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)), use_(std::move(other.use_)) {
    other.path_.clear();
  }
  PrivateDir& operator=(PrivateDir&&) = delete;
  PrivateDir(const PrivateDir&) = delete;
  ~PrivateDir();

  const std::filesystem::path& path() const { return path_; }

private:
  PrivateDir(std::filesystem::path path, FolderUse use) : path_(std::move(path)), use_(std::move(use)) {}
  std::filesystem::path path_;
  std::optional<FolderUse> use_;  // released after the folder is removed
};

}  // namespace tally::backup
