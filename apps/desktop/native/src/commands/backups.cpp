// The backup commands: the setting, a backup at once, and the restore.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_helpers.hpp"
#include "commands/files.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/app/config.hpp"
#include "tally/backup/backup_archive.hpp"
#include "tally/backup/backup_config.hpp"
#include "tally/backup/restore.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// The reply when the page names a folder that the user did not pick in a dialog during this run.
constexpr std::string_view folder_not_chosen = "Choose the folder in a dialog first";

// What the work behind a pass of the restore gate is, in the words of the refusal below; each
// command that runs beside the main thread, and the scheduler's cycle (which issues the recurring
// invoices, sends those it must, and takes an automatic backup).
constexpr std::pair<std::string_view, std::string_view> work_words[] = {
    {"send_document_email", "sending"},
    {"send_statement_email", "sending"},
    {"test_smtp", "testing the email settings"},
    {"scheduler", "the scheduled recurring invoices and backup"},
    {"run_recurring_now", "issuing recurring invoices"},
    {"set_business_logo", "choosing a logo"},
    {"save_expense", "saving an expense"},
    {"preview_document", "a preview"},
    {"preview_statement", "a preview"},
    {"preview_theme", "a preview"},
    {"save_document_pdf", "making a PDF"},
    {"save_statement_pdf", "making a PDF"},
    {"open_document_pdf", "making a PDF"},
    {"read_file_data_url", "reading a file"},
};

// "Tallyvane is still finishing work in the background (sending and choosing a logo). …": each
// kind of work once, in the order above.
std::string still_busy(const std::vector<std::string>& inside) {
  std::vector<std::string_view> named;
  for (const auto& [work, words] : work_words)
    if (std::ranges::find(inside, work) != inside.end() && std::ranges::find(named, words) == named.end())
      named.push_back(words);
  for (const auto& work : inside)
    if (std::ranges::none_of(work_words, [&](const auto& row) { return row.first == work; })) {
      named.push_back("other work");
      break;
    }
  std::string list;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) list += i + 1 == named.size() ? " and " : ", ";
    list += named[i];
  }
  // Work that left just as the wait ended named nothing.
  if (list.empty()) list = "other work";
  return "Tallyvane is still finishing work in the background (" + list + "). Try again in a moment.";
}

AppError app_error_of(backup::BackupError err) {
  switch (err.kind()) {
    case backup::BackupError::Kind::database: return AppError(err.db_error());
    case backup::BackupError::Kind::file: return AppError::file(err.detail());
    case backup::BackupError::Kind::message: break;
  }
  return AppError::message(err.detail());
}

backup::BackupSource source_of(AppState& state) {
  return {.db = *state.db, .data_dir = state.data_dir, .app_version = app_version};
}

[[nodiscard]] CommandResult get_backup_config(CommandContext& ctx) {
  const backup::BackupConfig config = backup::load_backup_config(*ctx.state().db);
  // The configured folder's archives whether or not automatic backups are on.
  json backups = config.folder.empty() ? json::array() : backup::backup_entries_json(backup::list_backups(config.folder));
  return json{{"backups", std::move(backups)}, {"config", backup::backup_config_json(config)}};
}

[[nodiscard]] CommandResult save_backup_config(CommandContext& ctx) {
  TALLY_TRY_ARG(config, ctx.arg<backup::BackupConfig>("config"));
  // The page may point backups only at a folder the user picked (now, or when it was stored).
  if (!config->folder.empty() && config->folder != backup::load_backup_config(*ctx.state().db).folder &&
      !ctx.app().host().is_user_chosen_path(config->folder))
    return std::unexpected(AppError::message(std::string(folder_not_chosen)));
  auto saved = backup::save_backup_config(*ctx.state().db, std::move(*config));
  if (!saved) return std::unexpected(app_error_of(std::move(saved.error())));
  return json(nullptr);
}

[[nodiscard]] CommandResult backup_now(CommandContext& ctx) {
  TALLY_TRY_ARG(given, ctx.opt_arg<std::string>("folder"));
  const backup::BackupConfig config = backup::load_backup_config(*ctx.state().db);
  const bool use_configured = !*given || (*given)->empty();
  const std::string folder = use_configured ? config.folder : **given;
  if (folder.empty()) return std::unexpected(AppError::message("Choose a folder for the backup"));
  if (folder != config.folder && !ctx.app().host().is_user_chosen_path(folder))
    return std::unexpected(AppError::message(std::string(folder_not_chosen)));

  auto made = backup::create_backup(source_of(ctx.state()), folder);
  if (!made) return std::unexpected(app_error_of(std::move(made.error())));
  // Byte for byte: another spelling of the configured folder is another folder here.
  if (folder == config.folder && config.enabled) backup::prune_backups(folder, config.keep);
  // The page offers to show the new archive in the file manager.
  ctx.app().host().record_written_path(*made);
  return json(*made);
}

// An archive the page may restore: one the user picked in a dialog, or one of the listings the
// page was shown (the configured folder's and the safety copies).
bool may_restore(CommandContext& ctx, const std::string& path) {
  if (ctx.app().host().is_user_chosen_path(path)) return true;
  const backup::BackupConfig config = backup::load_backup_config(*ctx.state().db);
  std::vector<backup::BackupEntry> known;
  if (!config.folder.empty()) known = backup::list_backups(config.folder);
  std::error_code ec;
  const auto safety = std::filesystem::absolute(ctx.state().data_dir, ec) / backup::safety_folder_name;
  for (auto& entry : backup::list_backups(safety)) known.push_back(std::move(entry));
  for (const auto& entry : known)
    if (entry.path == path) return true;
  return false;
}

[[nodiscard]] CommandResult restore_backup(CommandContext& ctx) {
  TALLY_TRY_ARG(path, ctx.arg<std::string>("path"));
  if (!may_restore(ctx, *path)) return std::unexpected(AppError::message(std::string(not_chosen_message)));
  // Background work that may write (a send, the recurring job, an automatic backup) ends first
  // and starts again only on the restored data.
  std::vector<std::string> inside;
  auto alone = ctx.state().restore_gate->enter_alone(ctx.state().restore_wait, &inside);
  if (!alone) return std::unexpected(AppError::message(still_busy(inside)));
  auto safety = backup::restore_backup(source_of(ctx.state()), *path);
  if (!safety) return std::unexpected(app_error_of(std::move(safety.error())));
  return json(*safety);
}

}  // namespace

void register_backup_commands(CommandTable& table) {
  table.add({"get_backup_config", Runs::main, Permission::page, get_backup_config});
  table.add({"save_backup_config", Runs::main, Permission::page, save_backup_config});
  table.add({"backup_now", Runs::main, Permission::page, backup_now});
  // Unpacking an archive of many thousand files takes seconds: off the main thread, so the window
  // and the other commands keep answering meanwhile.
  table.add({"restore_backup", Runs::restore, Permission::page, restore_backup});
}

}  // namespace tally::app
