// The document commands: save and calculate, read and list, defaults, status changes, deletion,
// derived documents, payments and credit applications.
#include <nlohmann/json.hpp>

#include "commands/command_helpers.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/app/app_state.hpp"
#include "tally/books/document_actions.hpp"
#include "tally/books/document_read.hpp"
#include "tally/books/documents.hpp"
#include "tally/books/payments.hpp"
#include "tally/core/date.hpp"
#include "tally/core/text.hpp"

namespace tally::app {

namespace {

using nlohmann::json;

// Fills the command table with the document, credit and payment commands. Each handler reads its
// arguments from the call one after another and passes them with the shared database to a books
// function, so the first argument that can't be read ends the call before the database is used.
// The document rules themselves sit in the books layer; what is done here is reading, picking
// between two list forms, parsing one date and shaping the reply. calc_document and save_document
// share read_document_input, so the same input is read alike by both.
[[nodiscard]] records::Read<books::DocumentInput> read_document_input(const json& v) {
  return books::deserialize_document_input(v);
}

}  // namespace

// Only stores the handlers; their bodies run later, when a command is called. None of the lambdas
// captures anything, so they stay valid after this function has returned, and whatever they need
// must come from ctx.
void register_document_commands(CommandTable& table) {
  table.add({"list_documents", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(filter, ctx.arg<books::ListFilter>("filter"));
               // With a window, a screen's worth of rows with the list's length and sums.
               TALLY_TRY_ARG(window, ctx.opt_arg<books::ListWindow>("window"));
               // *window is the optional and **window the value in it. The two branches answer in
               // different shapes, so a caller that sends a window must expect the length and sums
               // beside the rows.
               if (*window) return reply_of(books::query_documents_window(*ctx.state().db, *business_id, *filter, **window));
               return reply_of(books::query_documents_text(*ctx.state().db, *business_id, *filter));
             }});
  table.add({"get_document", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::load_document_locked(*ctx.state().db, *business_id, *id));
             }});
  table.add({"document_defaults", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(kind, ctx.arg<std::string>("kind"));
               TALLY_TRY_ARG(customer_id, ctx.opt_arg<std::int64_t>("customer_id"));
               TALLY_TRY_ARG(issue_date, ctx.opt_arg<std::string>("issue_date"));
               // Stays empty when no issue date was sent, which leaves the choice of a date to
               // build_document_defaults. A date that was sent but can't be parsed is an error and
               // does not fall back to that.
               std::optional<core::CivilDate> day;
               if (*issue_date) {
                 // Trimmed only for parsing: " 2024-01-05 " is read as 2024-01-05, while the error
                 // message quotes the text exactly as it was sent.
                 day = core::CivilDate::parse(core::trim(**issue_date));
                 if (!day) return std::unexpected(AppError::message("Invalid date: " + **issue_date));
               }
               return reply_of(books::build_document_defaults(*ctx.state().db, *business_id, *kind, *customer_id, day));
             }});
  table.add({"calc_document", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(input, ctx.arg_with("input", read_document_input));
               auto result = books::calc_document(*ctx.state().db, *business_id, *input);
               // This reply is built by hand, so the error has to be wrapped in an AppError here,
               // and before *result is read below. Moving it is fine because result is not used
               // again on this path.
               if (!result) return std::unexpected(AppError(std::move(result.error())));
               // Written member by member: the page gets the members in the order the result declares.
               nlohmann::ordered_json ordered;
               // ordered_json keeps members in the order they are written; plain json would sort
               // them by name.
               core::to_json(ordered, *result);
               return ordered;
             }});
  table.add({"save_document", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.opt_arg<std::int64_t>("id"));
               TALLY_TRY_ARG(input, ctx.arg_with("input", read_document_input));
               // The optional id is passed on unopened, so choosing between a new and an existing
               // document is left to books::save_document, unlike save_customer, which chooses in
               // its handler.
               return reply_of(books::save_document(*ctx.state().db, *business_id, *id, *input));
             }});
  table.add({"set_document_status", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               TALLY_TRY_ARG(status, ctx.arg<std::string>("status"));
               // The status goes on as plain text, so which values and changes are accepted is
               // decided in the books layer.
               return reply_of(books::set_document_status(*ctx.state().db, *business_id, *id, *status));
             }});
  table.add({"delete_document", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::delete_document(*ctx.state().db, *business_id, *id));
             }});
  table.add({"duplicate_document", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               // Like convert_quote and create_credit_note below, this takes only the id of the
               // source document. The page sends no content, so the new document has to be built
               // from what is stored.
               return reply_of(books::duplicate_document(*ctx.state().db, *business_id, *id));
             }});
  table.add({"convert_quote", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::convert_quote(*ctx.state().db, *business_id, *id));
             }});
  table.add({"create_credit_note", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(invoice_id, ctx.arg<std::int64_t>("invoice_id"));
               return reply_of(books::create_credit_note(*ctx.state().db, *business_id, *invoice_id));
             }});
  table.add({"apply_credit", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(credit_note_id, ctx.arg<std::int64_t>("credit_note_id"));
               TALLY_TRY_ARG(invoice_id, ctx.arg<std::int64_t>("invoice_id"));
               TALLY_TRY_ARG(amount, ctx.arg<std::int64_t>("amount"));
               // All four values are 64-bit integers, so swapping two of them would still compile.
               // The order is business, credit note, invoice, amount.
               return reply_of(
                   books::apply_credit_note(*ctx.state().db, *business_id, *credit_note_id, *invoice_id, *amount));
             }});
  table.add({"remove_credit_application", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::unapply_credit(*ctx.state().db, *id));
             }});
  table.add({"add_payment", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(document_id, ctx.arg<std::int64_t>("document_id"));
               TALLY_TRY_ARG(input, ctx.arg<books::PaymentInput>("input"));
               return reply_of(books::add_payment(*ctx.state().db, *business_id, *document_id, *input));
             }});
  table.add({"update_payment", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               // This is the id of the payment itself, whereas add_payment takes the id of the
               // document being paid.
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               TALLY_TRY_ARG(input, ctx.arg<books::PaymentInput>("input"));
               return reply_of(books::update_payment(*ctx.state().db, *business_id, *id, *input));
             }});
  table.add({"delete_payment", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
               return reply_of(books::delete_payment(*ctx.state().db, *business_id, *id));
             }});
  table.add({"list_payments", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
               TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
               // The two dates and the customer are optional filters. A missing one reaches the
               // query as an empty optional and is not replaced by a default here.
               TALLY_TRY_ARG(from, ctx.opt_arg<std::string>("from"));
               TALLY_TRY_ARG(to, ctx.opt_arg<std::string>("to"));
               TALLY_TRY_ARG(customer_id, ctx.opt_arg<std::int64_t>("customer_id"));
               TALLY_TRY_ARG(window, ctx.opt_arg<books::ListWindow>("window"));
               // Both branches pass the same four filters in the same order. A filter added to one
               // must be added to the other, or the windowed list and the full list would cover
               // different payments.
               if (*window)
                 return reply_of(books::query_payments_window(*ctx.state().db, *business_id, *from, *to, *customer_id, **window));
               return reply_of(books::query_payments_text(*ctx.state().db, *business_id, *from, *to, *customer_id));
             }});
}

}  // namespace tally::app
