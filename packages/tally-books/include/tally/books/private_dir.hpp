// A folder of one operation's own under the system's temporary folder: made with mkdtemp (mode
// 0700, a name no one else holds), removed with everything in it when the value goes away, on
// every path. Snapshots and restore staging live in one, so no other user or concurrent backup
// can read, replace or race them.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tally::books {

class PrivateDir {
public:
  // "<temporary folder>/<prefix>XXXXXX".
  static std::expected<PrivateDir, std::error_code> create(std::string_view prefix);

  PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateDir& operator=(PrivateDir&&) = delete;
  PrivateDir(const PrivateDir&) = delete;
  ~PrivateDir();

  const std::filesystem::path& path() const { return path_; }

private:
  explicit PrivateDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tally::books
