// Commands of customers and the customer import.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_helpers.hpp"
#include "commands/registry.hpp"
#include "tally/app/app_state.hpp"
#include "tally/books/customer_import.hpp"
#include "tally/books/customers.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// Turns the page's customer requests into calls on the books layer. Each handler reads its
// arguments by key, passes them with the shared database to the books function that does the work,
// and hands the outcome back as a command result. The import pair takes a list of rows: the
// preview answers row by row, the commit with two counts. No state is kept here between calls, and
// a handler can be called only once register_customer_commands has put it in the table.
[[nodiscard]] CommandResult list_customers(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(search, ctx.opt_arg<std::string>("search"));
  TALLY_TRY_ARG(archived, ctx.opt_arg<bool>("archived"));
  // A missing or null archived reads as false, so a call with business_id alone lists the
  // customers that are not archived.
  return reply_of(books::query_customers(*ctx.state().db, *business_id, search->value_or(""), archived->value_or(false)));
}

[[nodiscard]] CommandResult get_customer(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  return reply_of(books::load_customer_detail(*ctx.state().db, *business_id, *id));
}

[[nodiscard]] CommandResult save_customer(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.opt_arg<std::int64_t>("id"));
  TALLY_TRY_ARG(input, ctx.arg_with("input", books::deserialize_customer_input));
  // The first star opens the read result, the second the optional inside it. An update answers
  // with the id it was given; a failed one answers with its error instead.
  if (*id) return reply_of(books::update_customer(*ctx.state().db, *business_id, **id, *input), **id);
  return reply_of(books::create_customer(*ctx.state().db, *business_id, *input));
}

[[nodiscard]] CommandResult archive_customer(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  TALLY_TRY_ARG(archived, ctx.arg<bool>("archived"));
  return reply_of(books::archive_customer(*ctx.state().db, *business_id, *id, *archived));
}

[[nodiscard]] CommandResult delete_customer(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  return reply_of(books::delete_customer(*ctx.state().db, *business_id, *id));
}

[[nodiscard]] CommandResult import_customers_preview(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(rows, ctx.arg_with("rows", books::deserialize_import_rows));
  auto preview = books::preview_customer_import(*ctx.state().db, *business_id, *rows);
  // Must come before *preview is read below: an expected that holds an error has no value to read.
  if (!preview) return std::unexpected(preview.error());
  // Each row keeps its member order: row, status, message, existing_id.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // With no rows the answer is an empty array, not null, because out starts as an array.
  for (const auto& row : *preview) out.push_back(row.to_json());
  return out;
}

[[nodiscard]] CommandResult import_customers_commit(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(rows, ctx.arg_with("rows", books::deserialize_import_rows));
  auto counts = books::commit_customer_import(*ctx.state().db, *business_id, *rows);
  if (!counts) return std::unexpected(counts.error());
  // Plain json sorts its keys by name, so imported comes before skipped whatever the order here.
  return json{{"imported", counts->imported}, {"skipped", counts->skipped}};
}

}  // namespace

// Calls are looked up by these strings, so a changed name still compiles but breaks its callers.
void register_customer_commands(CommandTable& table) {
  table.add({"list_customers", Runs::main, Permission::page, list_customers});
  table.add({"get_customer", Runs::main, Permission::page, get_customer});
  table.add({"save_customer", Runs::main, Permission::page, save_customer});
  table.add({"archive_customer", Runs::main, Permission::page, archive_customer});
  table.add({"delete_customer", Runs::main, Permission::page, delete_customer});
  table.add({"import_customers_preview", Runs::main, Permission::page, import_customers_preview});
  table.add({"import_customers_commit", Runs::main, Permission::page, import_customers_commit});
}

}  // namespace tally::app
