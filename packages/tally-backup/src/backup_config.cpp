// The backup setting: reading by its rules, storing in member order, the page's save and the
// scheduler's record.
#include "tally/backup/backup_config.hpp"

#include <filesystem>
#include <set>
#include <system_error>

#include "tally/books/settings.hpp"

namespace tally::backup {

using nlohmann::json;
using store::Connection;
using store::DbError;

namespace {

// The stored text as it is: a parsed value would already have merged a repeated member.
std::optional<std::string> stored_text(Connection& conn) {
  auto text = books::get_setting_text(conn, books::app_settings_id, backup_setting_key);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

std::string stored_form(const BackupConfig& config) { return records::to_compact_json(config); }

}  // namespace

BackupConfig backup_config_from_text(std::string_view stored) {
  // A member that occurs twice in the record's own object is an error; nested values are not
  // the record's members and fail the reading anyway.
  bool repeated = false;
  std::set<std::string> keys;
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  json value = json::parse(stored, watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return {};
  auto config = records::read_record<BackupConfig>(value);
  return config ? std::move(*config) : BackupConfig{};
}

BackupConfig load_backup_config(Connection& conn) {
  auto text = stored_text(conn);
  return text ? backup_config_from_text(*text) : BackupConfig{};
}

BackupConfig load_backup_config(store::Db& db) {
  auto conn = db.lock();
  return load_backup_config(*conn);
}

[[nodiscard]] std::expected<void, DbError> store_backup_config(Connection& conn, const BackupConfig& config) {
  return books::upsert_setting_text(conn, books::app_settings_id, backup_setting_key, stored_form(config));
}

[[nodiscard]] std::expected<void, DbError> store_backup_config(store::Db& db, const BackupConfig& config) {
  auto conn = db.lock();
  return store_backup_config(*conn, config);
}

json backup_config_json(const BackupConfig& config) {
  auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"enabled", config.enabled},        {"folder", config.folder},
              {"frequency", config.frequency},    {"keep", config.keep},
              {"last_error", opt(config.last_error)}, {"last_path", opt(config.last_path)},
              {"last_run_at", opt(config.last_run_at)}};
}

[[nodiscard]] std::expected<void, BackupError> save_backup_config(store::Db& db, BackupConfig config) {
  if (config.enabled) {
    const std::filesystem::path folder(config.folder);
    std::error_code ec;
    // Absolute only: a relative folder would follow whatever the current folder happens to be.
    if (config.folder.empty() || !folder.is_absolute() || !std::filesystem::is_directory(folder, ec))
      return std::unexpected(BackupError::message("Choose a folder that exists for scheduled backups"));
  }
  if (config.keep < keep_min) config.keep = keep_min;
  if (config.keep > keep_max) config.keep = keep_max;

  auto conn = db.lock();
  const BackupConfig stored = load_backup_config(*conn);
  config.last_run_at = stored.last_run_at;
  config.last_path = stored.last_path;
  config.last_error = stored.last_error;
  if (auto done = store_backup_config(*conn, config); !done) return std::unexpected(done.error());
  return {};
}

[[nodiscard]] std::expected<void, DbError> record_backup_outcome(store::Db& db, const BackupOutcome& outcome) {
  auto conn = db.lock();
  BackupConfig config = load_backup_config(*conn);
  config.last_run_at = outcome.run_at;
  if (outcome.path) config.last_path = outcome.path;
  config.last_error = outcome.error;
  return store_backup_config(*conn, config);
}

}  // namespace tally::backup
