// The dispatcher: chooses a command by its exact name and runs it where its row says.
#include "tally/app/dispatch.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tally/app/app.hpp"
#include "tally/app/command_table.hpp"

namespace tally::app {

AppState& CommandContext::state() const { return app_.state(); }

void CommandTable::add(Command command) {
  if (rows_.contains(command.name)) {
    std::fprintf(stderr, "command %s is registered twice\n", command.name.c_str());
    std::abort();
  }
  std::string name = command.name;
  rows_.emplace(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(name);
  return out;
}

std::vector<std::string_view> CommandTable::names(Permission permission) const {
  std::vector<std::string_view> out;
  for (const auto& [name, row] : rows_)
    if (row.permission == permission) out.push_back(name);
  return out;
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_all_commands(t);
    return t;
  }();
  return table;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

namespace {

// Runs the handler and replies once. One bad command never takes the program down: anything
// thrown is answered as a failure.
void run(const Command& command, App& app, const nlohmann::json& args, const ReplyFn& reply) {
  std::optional<CommandResult> result;
  try {
    CommandContext ctx(app, command.name, args);
    result = command.handler(ctx);
  } catch (const std::exception& e) {
    result = std::unexpected(AppError::message("internal error in " + command.name + ": " +
                                                   e.what()));
  } catch (...) {
    result = std::unexpected(AppError::message("internal error in " + command.name));
  }
  if (*result) {
    reply(true, std::move(**result));
  } else {
    reply(false, app_error_to_invoke_error(std::move(result->error())));
  }
}

}  // namespace

bool dispatch_command(const CommandTable& table, App& app, std::string_view name,
                      nlohmann::json args, ReplyFn reply) {
  const Command* command = table.find(name);
  if (command == nullptr) return false;
  if (command->runs == Runs::main) {
    run(*command, app, args, reply);
  } else if (command->runs == Runs::restore) {
    app.runtime().spawn_blocking(
        [command, &app, args = std::move(args), reply = std::move(reply)] { run(*command, app, args, reply); });
  } else {
    // The table outlives every task (it is static, or the caller keeps it while the App lives).
    // A task runs beside the main thread, so it may not write while a restore replaces the data
    // (a send would log against a document of the old database in the new one).
    auto task = [command, &app, args = std::move(args), reply = std::move(reply)] {
      auto pass = app.state().restore_gate->enter(command->name);
      run(*command, app, args, reply);
    };
    if (command->runs == Runs::blocking) app.runtime().spawn_blocking(std::move(task));
    else app.runtime().spawn(std::move(task));
  }
  return true;
}

bool dispatch_command(App& app, std::string_view name, nlohmann::json args, ReplyFn reply) {
  return dispatch_command(command_table(), app, name, std::move(args), std::move(reply));
}

}  // namespace tally::app
