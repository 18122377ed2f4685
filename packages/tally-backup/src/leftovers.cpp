// The start-up sweep of what killed backups and restores left.
#include "tally/backup/leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "tally/backup/backup_archive.hpp"
#include "tally/backup/folder_use.hpp"

namespace tally::backup {

namespace fs = std::filesystem;

namespace {

bool is_temp_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The six letters mkstemp and mkdtemp put in place of "XXXXXX".
bool is_temp_suffix(std::string_view s) { return s.size() == 6 && std::all_of(s.begin(), s.end(), is_temp_letter); }

bool is_snapshot_dir(std::string_view name) {
  return name.starts_with(snapshot_dir_prefix) && is_temp_suffix(name.substr(snapshot_dir_prefix.size()));
}

// "tallyvane-restore-<milliseconds>-XXXXXX".
bool is_staging_dir(std::string_view name) {
  if (!name.starts_with(staging_dir_prefix)) return false;
  name.remove_prefix(staging_dir_prefix.size());
  const std::size_t digits = name.find_first_not_of("0123456789");
  return digits != 0 && digits != std::string_view::npos && name[digits] == '-' && is_temp_suffix(name.substr(digits + 1));
}

bool is_pending_file(std::string_view name) {
  return name.starts_with(pending_file_prefix) && is_temp_suffix(name.substr(pending_file_prefix.size()));
}

// ".Tallyvane-backup-<stamp>.zip.partial", or that and the ZIP writer's ".XXXXXX".
bool is_partial_archive(std::string_view name) {
  const std::string head = "." + std::string(backup_name_prefix);
  const std::string tail = std::string(backup_name_suffix) + std::string(partial_archive_suffix);
  const std::size_t copy_suffix = 7;  // ".XXXXXX"
  if (name.size() > copy_suffix && name[name.size() - copy_suffix] == '.' &&
      is_temp_suffix(name.substr(name.size() - copy_suffix + 1)) && name.substr(0, name.size() - copy_suffix).ends_with(tail))
    name.remove_suffix(copy_suffix);
  return name.starts_with(head) && name.ends_with(tail) && name.size() > head.size() + tail.size();
}

enum class Kind { folder, file };

// Removes the entry at `path` when it is this user's and of `kind` (a link is neither).
bool remove_if_ours(const fs::path& path, Kind kind) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  std::error_code ec;
  if (kind == Kind::folder && S_ISDIR(st.st_mode)) return fs::remove_all(path, ec) > 0 && !ec;
  if (kind == Kind::file && S_ISREG(st.st_mode)) return ::unlink(path.c_str()) == 0;
  return false;
}

// Each entry of `folder` (not below) whose name `matches`, removed when it is of `kind`.
template <class Matches>
std::size_t sweep_folder(const fs::path& folder, Matches matches, Kind kind) {
  const auto alone = FolderUse::exclusive(folder);
  if (!alone) return 0;
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (matches(it->path().filename().string())) removed += remove_if_ours(it->path(), kind);
  return removed;
}

// Waiting copies of a restore sit beside their places anywhere below files/; links are not
// followed into other folders.
std::size_t sweep_pending_files(const fs::path& files) {
  const auto alone = FolderUse::exclusive(files);
  if (!alone) return 0;
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec))
    if (is_pending_file(it->path().filename().string())) removed += remove_if_ours(it->path(), Kind::file);
  return removed;
}

}  // namespace

std::size_t sweep_leftovers(const fs::path& temp_dir, const fs::path& data_dir, std::span<const fs::path> backup_folders) {
  std::size_t removed = 0;
  if (temp_dir.is_absolute()) {
    removed += sweep_folder(temp_dir, [](std::string_view n) { return is_snapshot_dir(n) || is_staging_dir(n); }, Kind::folder);
  }
  for (const fs::path& folder : backup_folders)
    if (folder.is_absolute()) removed += sweep_folder(folder, is_partial_archive, Kind::file);
  removed += sweep_pending_files(data_dir / "files");
  return removed;
}

}  // namespace tally::backup
