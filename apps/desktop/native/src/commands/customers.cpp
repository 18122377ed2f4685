// Commands of customers and the customer import.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/registry.hpp"
#include "tally/app/app_state.hpp"
#include "tally/db/customer_import.hpp"
#include "tally/db/customers.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

CommandResult list_customers(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto search = ctx.opt_arg<std::string>("search");
  if (!search) return std::unexpected(search.error());
  auto archived = ctx.opt_arg<bool>("archived");
  if (!archived) return std::unexpected(archived.error());
  auto rows = db::query_customers(*ctx.state().db, *business_id, search->value_or(""), archived->value_or(false));
  if (!rows) return std::unexpected(rows.error());
  return std::move(*rows);
}

CommandResult get_customer(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto detail = db::load_customer_detail(*ctx.state().db, *business_id, *id);
  if (!detail) return std::unexpected(detail.error());
  return std::move(*detail);
}

CommandResult save_customer(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.opt_arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto input = ctx.arg_with("input", db::deserialize_customer_input);
  if (!input) return std::unexpected(input.error());
  if (*id) {
    auto updated = db::update_customer(*ctx.state().db, *business_id, **id, *input);
    if (!updated) return std::unexpected(updated.error());
    return json(**id);
  }
  auto created = db::create_customer(*ctx.state().db, *business_id, *input);
  if (!created) return std::unexpected(created.error());
  return json(*created);
}

CommandResult archive_customer(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto archived = ctx.arg<bool>("archived");
  if (!archived) return std::unexpected(archived.error());
  auto done = db::archive_customer(*ctx.state().db, *business_id, *id, *archived);
  if (!done) return std::unexpected(done.error());
  return json(nullptr);
}

CommandResult delete_customer(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto id = ctx.arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  auto done = db::delete_customer(*ctx.state().db, *business_id, *id);
  if (!done) return std::unexpected(done.error());
  return json(nullptr);
}

CommandResult import_customers_preview(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto rows = ctx.arg_with("rows", db::deserialize_import_rows);
  if (!rows) return std::unexpected(rows.error());
  auto preview = db::preview_customer_import(*ctx.state().db, *business_id, *rows);
  if (!preview) return std::unexpected(preview.error());
  // Each row keeps its member order: row, status, message, existing_id.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : *preview) out.push_back(row.to_json());
  return out;
}

CommandResult import_customers_commit(CommandContext& ctx) {
  auto business_id = ctx.arg<std::int64_t>("business_id");
  if (!business_id) return std::unexpected(business_id.error());
  auto rows = ctx.arg_with("rows", db::deserialize_import_rows);
  if (!rows) return std::unexpected(rows.error());
  auto counts = db::commit_customer_import(*ctx.state().db, *business_id, *rows);
  if (!counts) return std::unexpected(counts.error());
  return json{{"imported", counts->imported}, {"skipped", counts->skipped}};
}

}  // namespace

void register_customer_commands(CommandTable& table) {
  table.add({"list_customers", Runs::main, list_customers});
  table.add({"get_customer", Runs::main, get_customer});
  table.add({"save_customer", Runs::main, save_customer});
  table.add({"archive_customer", Runs::main, archive_customer});
  table.add({"delete_customer", Runs::main, delete_customer});
  table.add({"import_customers_preview", Runs::main, import_customers_preview});
  table.add({"import_customers_commit", Runs::main, import_customers_commit});
}

}  // namespace tally::app
