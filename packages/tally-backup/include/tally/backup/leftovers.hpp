// What a backup or a restore killed midway leaves behind, each under a name only they make:
//
//   <temporary folder>/tallyvane-snapshot-XXXXXX/         a backup's private folder (the snapshot)
//   <temporary folder>/tallyvane-restore-<ms>-XXXXXX/     a restore's staging folder
//   <backup folder>/.Tallyvane-backup-<stamp>.zip.partial  an archive being written, and the ZIP
//   <backup folder>/.Tallyvane-backup-<stamp>.zip.partial.XXXXXX   writer's own copy of it
//   <data folder>/files/…/.tallyvane-restore-XXXXXX        a restored file waiting for its place
//
// and the sweep at start-up that removes them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

namespace tally::backup {

inline constexpr std::string_view snapshot_dir_prefix = "tallyvane-snapshot-";
inline constexpr std::string_view staging_dir_prefix = "tallyvane-restore-";
inline constexpr std::string_view pending_file_prefix = ".tallyvane-restore-";
inline constexpr std::string_view partial_archive_suffix = ".partial";

// Removes the names above from `temp_dir` (the temporary folder, read by the caller: the sweep
// runs beside other threads, which may change the environment), from each of `backup_folders`
// that is an absolute path (the safety folder and the configured one: a folder given once to a
// backup is not known later) and from below data_dir/files. A folder is swept only while no one
// writes there (FolderUse). Only entries of this user of the expected kind (a folder or a file,
// never a link) whose whole name has the shape above are removed; links are never followed.
// Failures are ignored: what stays is tried again at the next start. Answers how many names were
// removed.
std::size_t sweep_leftovers(const std::filesystem::path& temp_dir, const std::filesystem::path& data_dir,
                            std::span<const std::filesystem::path> backup_folders);

}  // namespace tally::backup
