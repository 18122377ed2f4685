// The shell's file and desktop commands: stored-file data URLs, the user's text files, links,
// revealing a file, the data folder, and the development hook dev_report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "commands/command_helpers.hpp"
#include "commands/dev_report.hpp"
#include "commands/files.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/books/receipts.hpp"
#include "tally/books/stored_files.hpp"
#include "tally/store/row.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

constexpr std::size_t max_text_file_bytes = 20 * 1024 * 1024;

// What the desktop did with a request: null, or its own text of why it could not.
[[nodiscard]] CommandResult host_reply(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(AppError::message(std::move(done.error())));
  return json(nullptr);
}

// The largest file the program itself stores (a receipt). A larger one was left by an older build
// or another program; it is answered as a file that cannot be read, not read whole into memory and
// into a reply four thirds its size.
constexpr std::uint64_t max_data_url_bytes = std::max(books::max_logo_bytes, books::max_receipt_bytes);

// A folder (no data) or a pipe (which would hold the reading thread) is answered as nothing there.
[[nodiscard]] CommandResult read_file_data_url(CommandContext& ctx) {
  TALLY_TRY_ARG(rel, ctx.arg<std::string>("rel_path"));
  auto bytes = books::read_stored_file(ctx.state().data_dir, *rel, max_data_url_bytes);
  if (!bytes) return std::unexpected(AppError::file(bytes.error()));
  if (!*bytes) return json(nullptr);
  return json(data_url(mime_type_for(*rel), **bytes));
}

[[nodiscard]] CommandResult read_text_file(CommandContext& ctx) {
  TALLY_TRY_ARG(path, ctx.arg<std::string>("path"));
  if (!ctx.app().host().is_user_chosen_path(*path)) return std::unexpected(AppError::message(std::string(not_chosen_message)));
  auto bytes = books::read_regular_file(*path, max_text_file_bytes);
  if (!bytes && bytes.error() == std::errc::file_too_large)
    return std::unexpected(AppError::message("File is too large (max 20 MB)"));
  if (!bytes) return std::unexpected(AppError::file(bytes.error()));
  return json(decode_text_bytes(*bytes));
}

[[nodiscard]] CommandResult write_text_file(CommandContext& ctx) {
  TALLY_TRY_ARG(path, ctx.arg<std::string>("path"));
  TALLY_TRY_ARG(contents, ctx.arg<std::string>("contents"));
  if (!ctx.app().host().is_user_chosen_path(*path)) return std::unexpected(AppError::message(std::string(not_chosen_message)));
  if (auto done = write_file(*path, *contents); !done) return std::unexpected(AppError::file(done.error()));
  return json(nullptr);
}

// Which links open and which files show is the host opener's one policy ("Only https links can
// be opened", mail fields, what the user chose or the program wrote), shared with its plugin
// route; its refusal is the reply like any other failure of the opener.
[[nodiscard]] CommandResult open_url(CommandContext& ctx) {
  TALLY_TRY_ARG(url, ctx.arg<std::string>("url"));
  return host_reply(ctx.app().host().open_url(*url));
}

[[nodiscard]] CommandResult reveal_path(CommandContext& ctx) {
  TALLY_TRY_ARG(path, ctx.arg<std::string>("path"));
  return host_reply(ctx.app().host().reveal_path(*path));
}

[[nodiscard]] CommandResult open_data_folder(CommandContext& ctx) {
  return host_reply(ctx.app().host().open_path(ctx.state().data_dir.string()));
}

[[nodiscard]] CommandResult dev_report(CommandContext& ctx) {
  TALLY_TRY_ARG(id, ctx.arg<std::uint64_t>("id"));
  TALLY_TRY_ARG(value, ctx.arg<std::string>("value"));
  deliver_dev_report(*id, std::move(*value));
  return json(nullptr);
}

struct PendingReports {
  std::mutex mutex;
  std::map<std::uint64_t, std::promise<std::string>> waiting;
};

PendingReports& pending_reports() {
  static PendingReports table;
  return table;
}

}  // namespace

std::future<std::string> await_dev_report(std::uint64_t id) {
  PendingReports& table = pending_reports();
  std::lock_guard lock(table.mutex);
  std::promise<std::string>& slot = table.waiting[id];
  slot = std::promise<std::string>();
  return slot.get_future();
}

void deliver_dev_report(std::uint64_t id, std::string value) {
  PendingReports& table = pending_reports();
  std::lock_guard lock(table.mutex);
  auto it = table.waiting.find(id);
  if (it == table.waiting.end()) return;  // nobody waits: the value is dropped
  it->second.set_value(std::move(value));
  table.waiting.erase(it);
}

void register_system_commands(CommandTable& table) {
  // Up to 50 MB read from a disk that may be slow, and encoded: off the main thread, so the window
  // and every other command keep answering.
  table.add({"read_file_data_url", Runs::blocking, Permission::page, read_file_data_url});
  table.add({"read_text_file", Runs::main, Permission::page, read_text_file});
  table.add({"write_text_file", Runs::main, Permission::page, write_text_file});
  table.add({"open_url", Runs::main, Permission::page, open_url});
  table.add({"reveal_path", Runs::main, Permission::page, reveal_path});
  table.add({"open_data_folder", Runs::main, Permission::page, open_data_folder});
  table.add({"dev_report", Runs::main, Permission::page, dev_report});
}

}  // namespace tally::app
