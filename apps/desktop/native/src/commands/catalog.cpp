// Commands of the catalogue: tax rates, country tax presets and items.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/registry.hpp"
#include "tally/app/app_state.hpp"
#include "tally/db/items.hpp"
#include "tally/db/tax_rates.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

CommandResult list_taxes(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto include_archived = ctx.opt_arg<bool>("include_archived");
  if (!include_archived) return std::unexpected(include_archived.error());
  auto rows = db::query_tax_rates(*ctx.state().db, *business_id, include_archived->value_or(false));
  if (!rows) return std::unexpected(rows.error());
  return std::move(*rows);
}

CommandResult save_tax(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.opt_arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto input = ctx.arg<db::TaxInput>("input");
  if (!input) return std::unexpected(input.error());
  if (*id) {
    auto updated = db::update_tax_rate(*ctx.state().db, *business_id, **id, *input);
    if (!updated) return std::unexpected(updated.error());
    return json(**id);
  }
  auto created = db::insert_tax_rate(*ctx.state().db, *business_id, *input);
  if (!created) return std::unexpected(created.error());
  return json(*created);
}

CommandResult archive_tax(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto archived = db::archive_tax_rate(*ctx.state().db, *business_id, *id);
  if (!archived) return std::unexpected(archived.error());
  return json(nullptr);
}

CommandResult apply_tax_preset(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto country = ctx.arg<std::string>("country");
  if (!country) return std::unexpected(country.error());
  auto added = db::apply_tax_preset(*ctx.state().db, *business_id, *country);
  if (!added) return std::unexpected(added.error());
  return json(*added);
}

CommandResult list_items(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto search = ctx.opt_arg<std::string>("search");
  if (!search) return std::unexpected(search.error());
  auto include_archived = ctx.opt_arg<bool>("include_archived");
  if (!include_archived) return std::unexpected(include_archived.error());
  auto rows = db::query_items(*ctx.state().db, *business_id, search->value_or(""),
                              include_archived->value_or(false));
  if (!rows) return std::unexpected(rows.error());
  return std::move(*rows);
}

CommandResult save_item(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.opt_arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto input = ctx.arg<db::ItemInput>("input");
  if (!input) return std::unexpected(input.error());
  auto saved = db::upsert_item(*ctx.state().db, *business_id, *id, *input);
  if (!saved) return std::unexpected(saved.error());
  return json(*saved);
}

CommandResult archive_item(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto archived = ctx.arg<bool>("archived");
  if (!archived) return std::unexpected(archived.error());
  auto done = db::archive_item(*ctx.state().db, *business_id, *id, *archived);
  if (!done) return std::unexpected(done.error());
  return json(nullptr);
}

}  // namespace

void register_catalog_commands(CommandTable& table) {
  table.add({"list_taxes", Runs::main, list_taxes});
  table.add({"save_tax", Runs::main, save_tax});
  table.add({"archive_tax", Runs::main, archive_tax});
  table.add({"apply_tax_preset", Runs::main, apply_tax_preset});
  table.add({"list_items", Runs::main, list_items});
  table.add({"save_item", Runs::main, save_item});
  table.add({"archive_item", Runs::main, archive_item});
}

}  // namespace tally::app
