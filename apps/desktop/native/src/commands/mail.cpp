// The e-mail commands: SMTP settings and the connection test, composing, sending documents and
// statements, and the e-mail log. Sends and tests run as tasks: their network waits never hold
// the main thread or the database lock.
#include <nlohmann/json.hpp>

#include "commands/command_helpers.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/app/email_document.hpp"
#include "tally/books/email_log.hpp"
#include "tally/mail/compose.hpp"
#include "tally/mail/send_mail.hpp"
#include "tally/mail/smtp_settings.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// The reader behind the `config` argument of both save_smtp and test_smtp, so the two refuse
// malformed settings alike. A port of 70000, for example, is refused here because it does not fit
// a u16, before either command touches the database or the network.
[[nodiscard]] records::Read<mail::SmtpConfig> read_config(const json& v) { return mail::read_smtp_config(v); }

// null, or the send's error.
[[nodiscard]] CommandResult sent_reply(std::expected<void, AppError> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return json(nullptr);
}

// Having no settings is not an error: load_smtp_config then succeeds with an empty optional and
// `config` is answered as null. The page is told only that a password exists, not what it is.
[[nodiscard]] CommandResult get_smtp(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  store::Db& database = *ctx.state().db;
  auto config = mail::load_smtp_config(database, *business_id);
  if (!config) return std::unexpected(AppError(std::move(config.error())));
  // An empty password counts as none, so has_password turns false once save_smtp has been given
  // "".
  const bool has_password = !mail::stored_smtp_password(database, ctx.app().mail().vault, *business_id).empty();
  return json{{"config", *config ? mail::smtp_config_json(**config) : json(nullptr)}, {"has_password", has_password}};
}

// The password argument has three meanings: absent or null keeps the stored one, "" removes it,
// and other text replaces it. The answer reports where the password is after the call, also when
// it was left as it was.
[[nodiscard]] CommandResult save_smtp(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(config, ctx.arg_with("config", read_config));
  TALLY_TRY_ARG(password, ctx.opt_arg<std::string>("password"));
  auto saved = mail::save_smtp(*ctx.state().db, ctx.app().mail().vault, *business_id, *config, *password);
  if (!saved) return std::unexpected(AppError(std::move(saved.error())));
  return json{{"stored_in_keychain", saved->stored_in_keychain},
              {"password_location", mail::password_location_name(saved->location)}};
}

// Tries the settings in the arguments, not the saved ones, so the page can test a form before
// saving it. Nothing is written to the settings or the e-mail log. The connection test comes
// first, and a message goes out only after it succeeds.
[[nodiscard]] CommandResult test_smtp(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(config, ctx.arg_with("config", read_config));
  TALLY_TRY_ARG(password, ctx.opt_arg<std::string>("password"));
  TALLY_TRY_ARG(send_to, ctx.opt_arg<std::string>("send_to"));
  MailServices& services = ctx.app().mail();
  // Null and "" both fall back to the stored password here, unlike in save_smtp, where "" removes
  // it. The form can therefore be tested without typing the password again.
  const std::string chosen = *password && !(*password)->empty()
                                 ? **password
                                 : mail::stored_smtp_password(*ctx.state().db, services.vault, *business_id);

  // A blank host already fails here, before any connection is made, and its text comes without the
  // "Could not send email" prefix.
  auto transport = mail::build_smtp_transport(*config, chosen, services.transport);
  if (!transport) return std::unexpected(to_app_error(transport.error()));
  auto accepted = transport->test_connection();
  // Two kinds of failure: an error from the connection or the login, which gets a friendlier text,
  // and a plain false when the server answered but refused the check, as with a refused NOOP.
  if (!accepted) return std::unexpected(AppError::mail_send(mail::friendly_smtp_error(accepted.error())));
  if (!*accepted) return std::unexpected(AppError::mail_send("The server did not accept the connection"));

  // Without an "@" the address is ignored rather than refused: "Alice" or blanks still give a
  // successful connection test, only without a message.
  if (*send_to && (*send_to)->find('@') != std::string::npos) {
    mail::OutgoingEmail email{
        .to = {**send_to},  // one entry, not split: a list of addresses is refused as one bad address
        .cc = {},
        .subject = "Tallyvane test email",
        .body = "Your email settings work. Invoices you send from Tallyvane will come from this address.",
        .attachments = {}};
    // Uses the same config and the same chosen password as the connection test, so a delivered
    // message speaks for the settings just tried.
    if (auto sent = mail::send_mail(*config, chosen, std::move(email), services.transport); !sent)
      return std::unexpected(to_app_error(sent.error()));
  }
  return json(nullptr);
}

// The composed message and the attachment's name come from two sources: the mail module writes the
// text, the PDF service names the file. Only the name is answered; no PDF bytes go to the page.
[[nodiscard]] CommandResult compose_document_email(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  TALLY_TRY_ARG(reminder, ctx.opt_arg<bool>("reminder"));
  // An absent or null reminder means an ordinary message.
  auto composed = mail::compose_document_message(*ctx.state().db, *business_id, *id, reminder->value_or(false));
  if (!composed) return std::unexpected(AppError(std::move(composed.error())));
  auto name = ctx.app().mail().pdf.document_pdf_name(ctx.state(), *business_id, *id);
  if (!name) return std::unexpected(std::move(name.error()));
  composed->attachment = std::move(*name);
  return composed->to_json();
}

// The figures are loaded first, and that is where bad dates or a start after the end are refused.
// Composing from them cannot fail, so its result is answered directly.
[[nodiscard]] CommandResult compose_statement_email(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(args, ctx.arg<StatementArgs>("args"));
  auto figures = ctx.app().mail().pdf.statement_figures(ctx.state(), *business_id, *args);
  if (!figures) return std::unexpected(std::move(figures.error()));
  return mail::compose_statement_message(*ctx.state().db, *business_id, *figures, args->from, args->to).to_json();
}

[[nodiscard]] CommandResult send_document_email(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  // A missing `to` is refused while this argument is read, before email_document runs, so such a
  // call leaves no row in the e-mail log.
  TALLY_TRY_ARG(args, ctx.arg<EmailArgs>("args"));
  return sent_reply(email_document(ctx.app(), *business_id, *id, std::move(*args)));
}

// Here `args` is the statement's customer and date range and `email` is the message, whereas in
// send_document_email `args` is the message itself.
[[nodiscard]] CommandResult send_statement_email(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(args, ctx.arg<StatementArgs>("args"));
  TALLY_TRY_ARG(email, ctx.arg<EmailArgs>("email"));
  return sent_reply(email_statement(ctx.app(), *business_id, *args, std::move(*email)));
}

[[nodiscard]] CommandResult email_log(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  return reply_of(books::list_email_log(*ctx.state().db, *business_id));
}

}  // namespace

// The three commands that talk to the SMTP server run as tasks; the others only read or write
// local data and run on the main thread. A new command that reaches the network belongs with the
// tasks.
void register_mail_commands(CommandTable& table) {
  table.add({"get_smtp", Runs::main, Permission::page, get_smtp});
  table.add({"save_smtp", Runs::main, Permission::page, save_smtp});
  table.add({"test_smtp", Runs::task, Permission::page, test_smtp});
  table.add({"compose_document_email", Runs::main, Permission::page, compose_document_email});
  table.add({"compose_statement_email", Runs::main, Permission::page, compose_statement_email});
  table.add({"send_document_email", Runs::task, Permission::page, send_document_email});
  table.add({"send_statement_email", Runs::task, Permission::page, send_statement_email});
  table.add({"email_log", Runs::main, Permission::page, email_log});
}

}  // namespace tally::app
