// Shared and exclusive holds of a folder.
#include "tally/backup/folder_use.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tally::backup {

// Holds a folder through flock on its own descriptor, so writers can share it while a sweep takes
// it alone, until the object dies.
FolderUse::FolderUse(const std::filesystem::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

FolderUse::~FolderUse() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

FolderUse FolderUse::shared(const std::filesystem::path& folder) {
  FolderUse use(folder);
  if (use.fd_ >= 0) {
    // Blocks while an exclusive holder remains; a signal only restarts the wait.
    while (::flock(use.fd_, LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  return use;
}

std::optional<FolderUse> FolderUse::exclusive(const std::filesystem::path& folder) {
  FolderUse use(folder);
  // Never waits: one shared hold, even in this process, yields nullopt.
  if (use.fd_ < 0 || ::flock(use.fd_, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return use;
}

}  // namespace tally::backup
