// The application-wide backup setting: where archives go, how often the scheduler writes them,
// how many it keeps, and the record of the scheduler's last attempt. Stored under the setting
// "backup" of business 0 as compact JSON in member order:
//
//   {"enabled":true,"folder":"/home/ana/Dropbox/Backups","frequency":"daily","keep":14,
//    "last_run_at":"2026-03-01T14:05:09.120+01:00","last_path":"/home/ana/…zip","last_error":null}
//
// A value is read by the record rules of records.hpp (object or array of at most seven, absent
// members at their defaults, null only for the three optional texts, `keep` a non-negative
// integer); a stored value that breaks any rule, or repeats a member, is the whole default record.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tally/backup/backup_error.hpp"
#include "tally/records/records.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::backup {

struct BackupConfig {
  bool enabled = false;
  std::string folder{};  // as the folder picker gave it; empty: none chosen
  std::string frequency = "daily";  // "weekly", or anything else for daily
  std::uint64_t keep = 14;
  std::optional<std::string> last_run_at{};  // the last three are written only by the scheduler
  std::optional<std::string> last_path{};
  std::optional<std::string> last_error{};

  static constexpr std::string_view record_name = "BackupConfig";
  static constexpr auto fields() {
    return std::tuple{records::field("enabled", &BackupConfig::enabled),         records::field("folder", &BackupConfig::folder),
                      records::field("frequency", &BackupConfig::frequency),     records::field("keep", &BackupConfig::keep),
                      records::field("last_run_at", &BackupConfig::last_run_at), records::field("last_path", &BackupConfig::last_path),
                      records::field("last_error", &BackupConfig::last_error)};
  }
  bool operator==(const BackupConfig&) const = default;
};

inline constexpr std::string_view backup_setting_key = "backup";
inline constexpr std::uint64_t keep_min = 1;
inline constexpr std::uint64_t keep_max = 365;

// The stored text read by the setting's rules; the default record when it breaks any of them.
BackupConfig backup_config_from_text(std::string_view stored);

// The stored setting; never fails (absent, unreadable or broken: the default record). The
// Connection form runs under a lock its caller holds.
BackupConfig load_backup_config(store::Db& db);
BackupConfig load_backup_config(store::Connection& conn);

// Writes the whole record in member order, replacing the stored value.
[[nodiscard]] std::expected<void, store::DbError> store_backup_config(store::Db& db, const BackupConfig& config);
[[nodiscard]] std::expected<void, store::DbError> store_backup_config(store::Connection& conn, const BackupConfig& config);

// The record as a command answers it: keys in ascending order, none as null.
nlohmann::json backup_config_json(const BackupConfig& config);

// The page's save: with `enabled`, `folder` must be an absolute path naming an existing folder
// (links followed), else "Choose a folder that exists for scheduled backups"; without it the
// folder is stored unexamined. `keep` is brought into 1..365, and the stored last_run_at,
// last_path and last_error replace whatever the argument carried. Reading and writing happen
// under one hold of the lock, so a scheduler's record made meanwhile is never reverted.
[[nodiscard]] std::expected<void, BackupError> save_backup_config(store::Db& db, BackupConfig config);

// The scheduler's record of an attempt: only last_run_at, last_path and last_error change, in
// the value read again under the same hold of the lock that writes it, so a setting the page
// saved during the backup is kept.
struct BackupOutcome {
  std::string run_at{};
  std::optional<std::string> path{};   // none: keep the previous last_path (a failed attempt)
  std::optional<std::string> error{};  // none: the attempt succeeded
};
[[nodiscard]] std::expected<void, store::DbError> record_backup_outcome(store::Db& db, const BackupOutcome& outcome);

}  // namespace tally::backup
