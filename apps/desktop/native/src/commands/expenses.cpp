// The expense commands: expenses with their receipt files, and expense categories.
#include <nlohmann/json.hpp>

#include "commands/command_helpers.hpp"
#include "commands/files.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/app/app_state.hpp"
#include "tally/books/expenses.hpp"
#include "tally/books/receipts.hpp"
#include "tally/books/stored_files.hpp"

namespace tally::app {

namespace {

using nlohmann::json;

[[nodiscard]] CommandResult list_expenses(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(from, ctx.opt_arg<std::string>("from"));
  TALLY_TRY_ARG(to, ctx.opt_arg<std::string>("to"));
  TALLY_TRY_ARG(category_id, ctx.opt_arg<std::int64_t>("category_id"));
  TALLY_TRY_ARG(search, ctx.opt_arg<std::string>("search"));
  return reply_of(books::query_expenses(*ctx.state().db, *business_id, *from, *to, *category_id, *search));
}

[[nodiscard]] CommandResult save_expense(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.opt_arg<std::int64_t>("id"));
  TALLY_TRY_ARG(input, ctx.arg<books::ExpenseInput>("input"));
  TALLY_TRY_ARG(source, ctx.opt_arg<std::string>("receipt_source"));
  // The receipt is copied before the checks and without the lock, on the blocking pool (see the
  // command's row): a large file never holds up other commands, and a refused save leaves only
  // an unreferenced copy behind.
  if (*source && !(*source)->empty()) {
    // Only a file the user picked in the open dialog, never a path the page made up.
    if (!ctx.app().host().is_user_chosen_path(**source))
      return std::unexpected(AppError::message(std::string(not_chosen_message)));
    auto stored = books::store_receipt(ctx.state().data_dir, *business_id, **source);
    if (!stored && stored.error().system) return std::unexpected(AppError::file(stored.error().system));
    if (!stored) return std::unexpected(AppError::message(std::string(stored.error().refusal)));
    input->receipt_path = std::move(*stored);
  }
  return reply_of(books::store_expense(*ctx.state().db, *business_id, *id, *input));
}

[[nodiscard]] CommandResult delete_expense(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  return reply_of(books::delete_expense(*ctx.state().db, ctx.state().data_dir, *business_id, *id));
}

[[nodiscard]] CommandResult open_receipt(CommandContext& ctx) {
  TALLY_TRY_ARG(rel, ctx.arg<std::string>("rel_path"));
  auto full = books::resolve_data_file(ctx.state().data_dir, *rel);
  if (!full) return std::unexpected(AppError::message("Receipt file not found"));
  auto opened = ctx.app().host().open_path(full->string());
  if (!opened) return std::unexpected(AppError::message(std::move(opened.error())));
  return json(nullptr);
}

[[nodiscard]] CommandResult save_expense_category(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.opt_arg<std::int64_t>("id"));
  TALLY_TRY_ARG(name, ctx.arg<std::string>("name"));
  return reply_of(books::store_expense_category(*ctx.state().db, *business_id, *id, *name));
}

}  // namespace

void register_expense_commands(CommandTable& table) {
  table.add({"list_expenses", Runs::main, Permission::page, list_expenses});
  // Copying a receipt reads up to 50 MB from wherever the user picked it (a slow disk, a network
  // share): off the main thread, so the window and every other command keep answering.
  table.add({"save_expense", Runs::blocking, Permission::page, save_expense});
  table.add({"delete_expense", Runs::main, Permission::page, delete_expense});
  table.add({"open_receipt", Runs::main, Permission::page, open_receipt});
  table.add({"list_expense_categories", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               return reply_of(books::query_expense_categories(*ctx.state().db, *business_id));
             }});
  table.add({"save_expense_category", Runs::main, Permission::page, save_expense_category});
  table.add({"delete_expense_category", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::delete_expense_category(*ctx.state().db, *business_id, *id));
             }});
}

}  // namespace tally::app
