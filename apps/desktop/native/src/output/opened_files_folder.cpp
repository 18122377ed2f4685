// The private folder of opened PDFs.
#include "tally/app/opened_files_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace tally::app {
namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value counts as unset, so the caller moves on to its next choice.
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// lstat looks at the entry itself, so a symbolic link fails S_ISDIR even when it points to a
// folder of the user's.
bool is_own_folder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Tries the runtime folder, then the cache folder, then .cache under the home folder; just the
// first is checked for ownership here.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> base_folder() {
  // The runtime folder is the user's own by contract (mode 0700, removed at log-out); checked
  // all the same, since the variable can be inherited across a change of user.
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && is_own_folder(*runtime)) return *runtime;
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache;
  if (auto home = absolute_env("HOME")) return *home / ".cache";
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

[[nodiscard]] std::expected<std::filesystem::path, std::error_code> opened_files_folder() {
  auto base = base_folder();
  if (!base) return std::unexpected(base.error());
  std::error_code ec;
  std::filesystem::create_directories(*base, ec);
  if (ec) return std::unexpected(ec);
  const std::filesystem::path dir = *base / "Tallyvane";
  // EEXIST is accepted because the folder stays between calls; the checks below then decide
  // whether what stands there is usable.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_code());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_code());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  if (st.st_uid != ::geteuid()) return std::unexpected(std::make_error_code(std::errc::permission_denied));
  // Narrows a folder that group or others can reach: 0755 & 077 is 055, so it is set to 0700,
  // while 0700 itself is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno_code());
  return dir;
}

}  // namespace tally::app
