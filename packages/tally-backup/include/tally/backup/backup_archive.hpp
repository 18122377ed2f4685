// Backup archives: one dated ZIP file holding a manifest, a consistent snapshot of the database
// and every stored file of the data folder, written into a folder of the user's choice; listed
// newest first and pruned to a count.
//
// The archive, member by member, in this order (every member deflated at level 6, unencrypted,
// dated 1980-01-01 00:00:00, external attributes of a Unix regular file of mode 0644):
//   manifest.json   {"app":"Tallyvane","created_at":"2026-03-01T14:05:09.120+01:00","version":"1.0.1"}
//   tallyvane.db    the database as "VACUUM INTO" wrote it
//   files/…         every regular file below the data folder's files/, in listing order, depth
//                   first; folders get no member, links are neither followed nor stored
// named "Tallyvane-backup-%Y-%m-%d_%H%M%S.zip" by the local time of the backup's start, written
// with mode 0600 (it holds all of the user's data).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "tally/backup/backup_error.hpp"
#include "tally/backup/backup_time.hpp"
#include "tally/store/db.hpp"

namespace tally::backup {

inline constexpr std::string_view backup_name_prefix = "Tallyvane-backup-";
inline constexpr std::string_view backup_name_suffix = ".zip";

// What a backup reads: the live database and the data folder, and the version the manifest names.
struct BackupSource {
  store::Db& db;
  std::filesystem::path data_dir;
  std::string_view app_version;
  // A database found damaged refuses writes, and a backup of it is refused with the same
  // sentence: it would hold the damage and could prune sound archives to make room. Only the
  // safety copy before a restore takes it, page for page as it is.
  bool keep_damaged = false;
};

// Writes a new archive into `folder` (created with its parents) and answers its full path.
// Backups of the whole process run one at a time; the database lock is held only for the
// snapshot. The snapshot lives in a private temporary folder that is removed on every path, and
// a failed backup leaves no archive behind. `folder` must be an absolute path ("Choose a folder
// for the backup").
[[nodiscard]] std::expected<std::string, BackupError> create_backup(const BackupSource& source, const std::filesystem::path& folder,
                                                      const Clock& clock = system_now);

// One archive of a listing.
struct BackupEntry {
  std::string name;
  std::string path;   // the listed folder joined with the name
  std::uint64_t size; // as the listing reports it
  bool operator==(const BackupEntry&) const = default;
};

// The entries of `folder` whose names begin "Tallyvane-backup-" and end ".zip" (case-sensitive,
// whatever their kind), newest (greatest name) first. A folder that cannot be listed gives none.
std::vector<BackupEntry> list_backups(const std::filesystem::path& folder);
nlohmann::json backup_entries_json(const std::vector<BackupEntry>& entries);

// A file's identity, so that the one archive a restore reads from is spared whatever its spelling.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

// Deletes every entry of list_backups(folder) after the first `keep`, except `spare`. Failures
// are ignored; the next entry is tried.
void prune_backups(const std::filesystem::path& folder, std::uint64_t keep,
                   std::optional<FileId> spare = std::nullopt);

}  // namespace tally::backup
