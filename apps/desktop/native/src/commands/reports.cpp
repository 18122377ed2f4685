// The dashboard and the report command.
#include <nlohmann/json.hpp>

#include "commands/command_helpers.hpp"
#include "commands/registry.hpp"
#include "tally/app/app_state.hpp"
#include "tally/books/dashboard.hpp"
#include "tally/books/report_cache.hpp"

namespace tally::app {

// Adds two commands that read a business's figures through caches held in the app state. Each
// lambda first takes its arguments from the context, then passes the database, the matching cache
// and those arguments to the books layer, and turns the outcome into a reply or an error.
void register_report_commands(CommandTable& table) {
  table.add({"dashboard", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(currency, ctx.opt_arg<std::string>("currency"));
               return reply_of(books::dashboard(*ctx.state().db, *ctx.state().dashboard_cache, *business_id, *currency));
             }});
  table.add({"report", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(kind, ctx.arg<std::string>("kind"));
               TALLY_TRY_ARG(from, ctx.arg<std::string>("from"));
               TALLY_TRY_ARG(to, ctx.arg<std::string>("to"));
               auto value = books::kept_report(*ctx.state().db, *ctx.state().report_cache, *business_id, *kind, *from, *to);
               if (!value) return std::unexpected(AppError(std::move(value.error())));
               // The result holds either finished JSON text or a json value. Text is moved into
               // the reply as it stands, without parsing it; the get below relies on json being
               // the one other case.
               if (auto* text = std::get_if<store::JsonText>(&*value)) return ReplyValue(ReplyValue::Text{std::move(text->text)});
               return std::get<nlohmann::json>(std::move(*value));
             }});
}

}  // namespace tally::app
