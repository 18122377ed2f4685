// Restoring a backup archive: the whole database and the stored files are replaced by the
// archive's, after a safety archive of the current data has been written.
//
//   1. the chosen archive is opened (from here on neither pruning nor anything else removes it)
//   2. a safety archive goes into <data folder>/safety-backups, which is pruned to its newest five
//   3. the archive's entries are unpacked into a private staging folder, name by name checked
//      (safe_entry_path), data streamed to disk, the total bounded by the free disk space
//   4. the staged database must be ours (check_staged_database) before anything live changes
//   5. the staged files are copied next to their places under temporary names
//   6. the database is copied into the live connection (restore_database_from_file)
//   7. the copied files take their places (one rename each); files only the data folder has stay
// Any failure before step 6 leaves the live data as it was; the staging folder and the temporary
// copies are removed on every path. The answer is the safety archive's full path.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally/backup/backup_archive.hpp"
#include "tally/backup/backup_error.hpp"

namespace tally::backup {

inline constexpr std::string_view safety_folder_name = "safety-backups";
inline constexpr std::uint64_t safety_keep = 5;

// The parts of an entry's stored name that a restore may write below its staging folder, or none
// when the entry must be skipped: a name holding a NUL, a backslash (a separator elsewhere), a
// ".." part, a leading "/" (a root) or a drive ("C:") has none, nor has a name without a part.
// "." parts and doubled separators are dropped.
std::optional<std::vector<std::string>> safe_entry_path(std::string_view stored_name);

// The restore. `source` names the live database and the data folder (the safety archive is a
// backup of them); `archive` is the file to restore.
[[nodiscard]] std::expected<std::string, BackupError> restore_backup(const BackupSource& source, const std::filesystem::path& archive,
                                                       const Clock& clock = system_now);

}  // namespace tally::backup
