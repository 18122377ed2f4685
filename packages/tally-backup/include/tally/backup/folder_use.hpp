// Who may remove the temporary names a backup or a restore writes into a folder. Writing holds the
// folder with a shared lock (flock) for as long as such a name may exist there; the start-up sweep
// (leftovers.hpp) removes names only while it holds the folder exclusively, so it never takes one
// that another process, or this one, is still writing. The locks go with the process: a killed
// writer holds nothing, and what it left is swept at the next start.
#pragma once

#include <filesystem>
#include <optional>

namespace tally::backup {

class FolderUse {
public:
  // Waits while a sweep holds the folder (it only removes leftovers: a moment). A folder that
  // cannot be opened or locked (a network share without locks) is written to all the same; the
  // sweep, which cannot lock it either, then leaves it alone.
  static FolderUse shared(const std::filesystem::path& folder);
  // The folder alone, or none while anyone writes there (or when it cannot be locked).
  static std::optional<FolderUse> exclusive(const std::filesystem::path& folder);

  FolderUse(FolderUse&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderUse& operator=(FolderUse&&) = delete;
  FolderUse(const FolderUse&) = delete;
  ~FolderUse();

private:
  explicit FolderUse(const std::filesystem::path& folder);
  int fd_;
};

}  // namespace tally::backup
