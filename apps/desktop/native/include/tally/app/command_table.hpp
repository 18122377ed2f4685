// The command table: one row per command the page may call. Each subsystem adds its rows in its
// own register function (commands/*.cpp), called from register_all_commands. A body reads its
// arguments, then makes one call (TALLY_TRY_ARG and reply_of: src/commands/command_helpers.hpp):
//
//   void register_settings_commands(CommandTable& table) {
//     table.add({"set_setting", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
//       TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
//       TALLY_TRY_ARG(key, ctx.arg<std::string>("key"));
//       TALLY_TRY_ARG(value, ctx.arg<nlohmann::json>("value"));
//       return reply_of(books::upsert_setting(*ctx.state().db, *business_id, *key, *value));
//     }});
//   }
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/app/app_error.hpp"
#include "tally/app/args.hpp"
#include "tally/app/dispatch.hpp"
#include "tally/app/reply_value.hpp"

namespace tally::app {

class App;
struct AppState;

// main: runs on the calling (main) thread; task: runs on a runtime worker, which reads the
// arguments, runs the body and replies; blocking: the same on the runtime's pool for blocking
// work, for bodies that wait on a typesetting compile (previews) or copy a large file, so that a
// queue of them never occupies the workers the other task commands need. Task and blocking
// bodies pass the restore gate; restore: on the blocking pool without a pass, for the restore,
// which closes the gate itself.
enum class Runs { main, task, blocking, restore };

// Who may call a command. page: the page, over the bridge; the shell's permission list is every
// row with it, so a row is the only place a command is allowed. none is a row that forgot to say:
// no one may call it, and a test refuses it.
enum class Permission { none, page };

// What a handler sees of its request. Arguments are read in the order of the command's row; the
// first failure is the command's error and ends it before its body runs.
class CommandContext {
public:
  CommandContext(App& app, std::string_view name, const nlohmann::json& args)
      : app_(app), name_(name), args_(args) {}

  App& app() const { return app_; }
  AppState& state() const;
  std::string_view name() const { return name_; }
  const nlohmann::json& args() const { return args_; }

  // A required argument of any kind the reading engine knows (std::int64_t, std::string, bool,
  // nlohmann::json kept as it is, a record such as books::BusinessInput). The error is the whole
  // reply text: "invalid args `{key}` for command `{name}`: {reason}".
  template <class T>
  [[nodiscard]] std::expected<T, AppError> arg(std::string_view key) const {
    return lift(read_arg<T>(args_, name_, key));
  }
  // An optional argument: none when the key is absent or null.
  template <class T>
  [[nodiscard]] std::expected<std::optional<T>, AppError> opt_arg(std::string_view key) const {
    return lift(read_opt_arg<T>(args_, name_, key));
  }
  // A required argument read by `reader` (json -> std::expected<T, std::string>).
  template <class Reader>
  auto arg_with(std::string_view key, Reader&& reader) const {
    return lift(read_arg_with(args_, name_, key, std::forward<Reader>(reader)));
  }

private:
  template <class T>
  [[nodiscard]] static std::expected<T, AppError> lift(std::expected<T, std::string> read) {
    if (!read) return std::unexpected(AppError::message(std::move(read.error())));
    return std::move(*read);
  }

  App& app_;
  std::string_view name_;
  const nlohmann::json& args_;
};

// The body's result; the error's text is the reply (argument failures are message errors). A
// record written member by member is returned as an ordered_json and reaches the page in that
// order; any other value as a json, whose object keys are in ascending byte order.
using CommandResult = std::expected<ReplyValue, AppError>;
using CommandHandler = std::function<CommandResult(CommandContext&)>;

struct Command {
  std::string name;
  Runs runs;
  Permission permission;
  CommandHandler handler;
};

class CommandTable {
public:
  // Adds a row; a second row with the same name is a programming error and aborts at start-up.
  void add(Command command);
  // The row whose name equals `name` byte for byte, or null.
  const Command* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }
  // Every command's name, in ascending byte order.
  std::vector<std::string_view> names() const;
  // The names of the rows with `permission`, in ascending byte order.
  std::vector<std::string_view> names(Permission permission) const;

private:
  std::map<std::string, Command, std::less<>> rows_;
};

// The table every dispatch_command uses, built once from register_all_commands.
const CommandTable& command_table();

// Fills `table` with every command of the program (commands/registry.cpp).
void register_all_commands(CommandTable& table);

// dispatch_command over a given table; the one above uses command_table().
bool dispatch_command(const CommandTable& table, App& app, std::string_view name,
                      nlohmann::json args, ReplyFn reply);

}  // namespace tally::app
