// The recurring-profile commands and run_recurring_now.
#include <nlohmann/json.hpp>

#include "commands/command_helpers.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/app/app_state.hpp"
#include "tally/app/recurring_job.hpp"
#include "tally/books/recurring.hpp"

namespace tally::app {

namespace {

using nlohmann::json;

}  // namespace

// Each row ties a command name to where it runs, who may call it and its handler. The handlers
// read their arguments one at a time through TALLY_TRY_ARG, which returns at the first one that
// fails, so the data layer is reached only with a full set of arguments.
void register_recurring_commands(CommandTable& table) {
  table.add({"list_recurring", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               return reply_of(books::query_recurring_profiles(*ctx.state().db, *business_id));
             }});
  table.add({"get_recurring", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::load_recurring_profile(*ctx.state().db, *business_id, *id));
             }});
  table.add({"save_recurring", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               // The id may be left out here, unlike in the other rows that take one. The macro
               // rejects only a failed read, and *id removes that outer layer alone, so the store
               // function receives the optional itself.
               TALLY_TRY_ARG(id, ctx.opt_arg<std::int64_t>("id"));
               TALLY_TRY_ARG(input, ctx.arg<books::ProfileInput>("input"));
               return reply_of(books::store_recurring_profile(*ctx.state().db, *business_id, *id, *input));
             }});
  table.add({"set_recurring_active", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               TALLY_TRY_ARG(active, ctx.arg<bool>("active"));
               // The macro tests whether the argument could be read, not its value: an active of
               // false passes that check and arrives here as false.
               return reply_of(books::set_recurring_active(*ctx.state().db, *business_id, *id, *active));
             }});
  table.add({"delete_recurring", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::delete_recurring(*ctx.state().db, *business_id, *id));
             }});
  // Registered as a task, where the rows above run on main. It takes no business_id and hands the
  // job the whole app instead of the database.
  table.add({"run_recurring_now", Runs::task, Permission::page, [](CommandContext& ctx) -> CommandResult {
               auto count = run_recurring_job(ctx.app());
               // This tests the result, not the number, so a run with a count of 0 is a success
               // and replies 0.
               if (!count) return std::unexpected(std::move(count.error()));
               return json(*count);
             }});
}

}  // namespace tally::app
