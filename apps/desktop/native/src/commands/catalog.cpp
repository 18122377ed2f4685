// Commands of the catalogue: tax rates, country tax presets and items.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_helpers.hpp"
#include "commands/registry.hpp"
#include "tally/app/app_state.hpp"
#include "tally/books/items.hpp"
#include "tally/books/tax_rates.hpp"

namespace tally::app {
namespace {

// Turns page requests about tax rates and items into single calls on the books layer. Each command
// reads its arguments in order through TALLY_TRY_ARG, which ends the command at the first one that
// fails to read, so the database call is reached only with every argument in hand. reply_of then
// makes the books result, or its error, the reply. The commands keep no state of their own;
// register_catalog_commands puts them in the table under their names.
[[nodiscard]] CommandResult list_taxes(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(include_archived, ctx.opt_arg<bool>("include_archived"));
  return reply_of(books::query_tax_rates(*ctx.state().db, *business_id, include_archived->value_or(false)));
}

[[nodiscard]] CommandResult save_tax(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.opt_arg<std::int64_t>("id"));
  TALLY_TRY_ARG(input, ctx.arg<books::TaxInput>("input"));
  // The outer optional check has already passed in TALLY_TRY_ARG, so `*id` asks whether an id was
  // sent, not whether it is nonzero: an id of 0 still goes to the update. A successful update
  // replies with the id it was given, so saving rate 7 answers 7; a failed one answers the error
  // instead.
  if (*id) return reply_of(books::update_tax_rate(*ctx.state().db, *business_id, **id, *input), **id);
  return reply_of(books::insert_tax_rate(*ctx.state().db, *business_id, *input));
}

[[nodiscard]] CommandResult archive_tax(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  return reply_of(books::archive_tax_rate(*ctx.state().db, *business_id, *id));
}

[[nodiscard]] CommandResult apply_tax_preset(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(country, ctx.arg<std::string>("country"));
  // The `books::` prefix matters, since this command has the same name as the function it calls.
  return reply_of(books::apply_tax_preset(*ctx.state().db, *business_id, *country));
}

[[nodiscard]] CommandResult list_items(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(search, ctx.opt_arg<std::string>("search"));
  TALLY_TRY_ARG(include_archived, ctx.opt_arg<bool>("include_archived"));
  // `include_archived->` reaches through the read result to the optional inside, so a request
  // without the flag passes false.
  return reply_of(books::query_items(*ctx.state().db, *business_id, search->value_or(""),
                                  include_archived->value_or(false)));
}

[[nodiscard]] CommandResult save_item(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.opt_arg<std::int64_t>("id"));
  TALLY_TRY_ARG(input, ctx.arg<books::ItemInput>("input"));
  // Unlike save_tax, the optional id is handed on whole, leaving upsert_item to deal with a
  // missing one.
  return reply_of(books::upsert_item(*ctx.state().db, *business_id, *id, *input));
}

[[nodiscard]] CommandResult archive_item(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  // A required argument: a request that leaves it out fails here, before the database is touched.
  TALLY_TRY_ARG(archived, ctx.arg<bool>("archived"));
  return reply_of(books::archive_item(*ctx.state().db, *business_id, *id, *archived));
}

}  // namespace

void register_catalog_commands(CommandTable& table) {
  // The string is the name requests use to reach the command, so changing it breaks callers even
  // though the function still compiles.
  table.add({"list_taxes", Runs::main, Permission::page, list_taxes});
  table.add({"save_tax", Runs::main, Permission::page, save_tax});
  table.add({"archive_tax", Runs::main, Permission::page, archive_tax});
  table.add({"apply_tax_preset", Runs::main, Permission::page, apply_tax_preset});
  table.add({"list_items", Runs::main, Permission::page, list_items});
  table.add({"save_item", Runs::main, Permission::page, save_item});
  table.add({"archive_item", Runs::main, Permission::page, archive_item});
}

}  // namespace tally::app
