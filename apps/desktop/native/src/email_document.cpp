// Sending documents and statements.
#include "tally/app/email_document.hpp"

#include "tally/app/app.hpp"
#include "tally/books/document_view.hpp"
#include "tally/books/email_log.hpp"
#include "tally/mail/compose.hpp"
#include "tally/mail/mailbox.hpp"
#include "tally/mail/send_mail.hpp"
#include "tally/mail/smtp_settings.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// The separator is added only once something has been written, so "a" and "b" give "a, b" and an
// empty list gives an empty string.
std::string join_addresses(const std::vector<std::string>& addresses) {
  std::string out;
  for (const std::string& a : addresses) {
    if (!out.empty()) out += ", ";
    out += a;
  }
  return out;
}

struct Account {
  mail::SmtpConfig config;
  std::string password;
};

// The business's settings and password; a business without settings cannot send.
[[nodiscard]] std::expected<Account, AppError> load_account(App& app, std::int64_t business_id) {
  // The result has two layers: the outer one fails when loading goes wrong, the inner one is empty
  // when the business has no settings. Each gets its own error, and both must be checked before
  // the double dereference below.
  auto config = mail::load_smtp_config(*app.state().db, business_id);
  if (!config) return std::unexpected(AppError(std::move(config.error())));
  if (!*config) return std::unexpected(AppError::message(std::string(email_not_set_up_text)));
  return Account{std::move(**config), mail::stored_smtp_password(*app.state().db, app.mail().vault, business_id)};
}

// The PDF bytes and file name are taken by value and moved into the single attachment. args is
// only read, because the callers still need the subject for the log afterwards. A missing cc
// becomes an empty list.
mail::OutgoingEmail message_of(const EmailArgs& args, std::string pdf, std::string file_name) {
  return mail::OutgoingEmail{
      .to = mail::split_addresses(args.to),
      .cc = args.cc ? mail::split_addresses(*args.cc) : std::vector<std::string>{},
      .subject = args.subject,
      .body = args.body,
      .attachments = {{std::move(file_name), "application/pdf", std::move(pdf)}},
  };
}

}  // namespace

// Only the send kind becomes a mail_send error; every other kind becomes a general mail error. The
// text is kept in both cases.
AppError to_app_error(const mail::MailError& error) {
  return error.kind == mail::MailError::Kind::send ? AppError::mail_send(error.text) : AppError::mail(error.text);
}

// Settings and PDF are obtained before anything is sent, and a failure in either returns without a
// log entry. Once sending has been tried, the attempt is recorded whether it worked or not, and
// only then is a send error returned.
[[nodiscard]] std::expected<void, AppError> email_document(App& app, std::int64_t business_id, std::int64_t document_id,
                                                 EmailArgs args) {
  // Loaded before rendering, so a business without mail settings is turned down without producing
  // a PDF.
  auto account = load_account(app, business_id);
  if (!account) return std::unexpected(std::move(account.error()));
  auto pdf = app.mail().pdf.render_document_pdf(app.state(), business_id, document_id);
  if (!pdf) return std::unexpected(std::move(pdf.error()));

  mail::OutgoingEmail email = message_of(args, std::move(pdf->bytes), std::move(pdf->file_name));
  // Must be taken before the email is moved into send_mail. It holds the split "to" addresses
  // joined again, without those in cc.
  const std::string to_addr = join_addresses(email.to);
  auto sent = mail::send_mail(account->config, account->password, std::move(email), app.mail().transport);
  // The error is kept instead of returned at once, so that its text can go into the log entry
  // below.
  const std::optional<AppError> failure = sent ? std::nullopt : std::optional(to_app_error(sent.error()));

  // Only the bytes and file name were moved out of pdf, so its document is still intact here.
  const books::DocumentView doc = books::document_view(pdf->document);

  auto recorded = books::record_document_email(*app.state().db,
                                               books::DocumentEmail{.business_id = business_id,
                                                                    .document_id = document_id,
                                                                    .customer_id = doc.customer_id,
                                                                    .kind = doc.kind_text.value_or(""),
                                                                    .to_addr = to_addr,
                                                                    .subject = args.subject,
                                                                    .error = failure ? std::optional(failure->text())
                                                                                     : std::nullopt});
  // A failed log write is reported ahead of a send error. An error from this function therefore
  // does not prove that no mail went out.
  if (!recorded) return std::unexpected(AppError(std::move(recorded.error())));
  if (failure) return std::unexpected(*failure);
  return {};
}

// Unlike email_document, this renders before loading the account, so a rendering error is the one
// reported when both would fail. A failed send returns before the log call, so only statements
// that were sent are recorded.
[[nodiscard]] std::expected<void, AppError> email_statement(App& app, std::int64_t business_id, const StatementArgs& statement,
                                                  EmailArgs args) {
  auto pdf = app.mail().pdf.render_statement_pdf(app.state(), business_id, statement);
  if (!pdf) return std::unexpected(std::move(pdf.error()));
  auto account = load_account(app, business_id);
  if (!account) return std::unexpected(std::move(account.error()));

  mail::OutgoingEmail email = message_of(args, std::move(pdf->bytes), std::move(pdf->file_name));
  const std::string to_addr = join_addresses(email.to);
  if (auto sent = mail::send_mail(account->config, account->password, std::move(email), app.mail().transport); !sent)
    return std::unexpected(to_app_error(sent.error()));

  const json& customer = pdf->customer;
  // The is_object test has to come first because value() throws on anything but an object. A
  // missing id reads as null, so {"id": 7} gives 7, while {"id": "7"} or {} gives no customer id
  // and the mail is logged without one.
  const std::optional<std::int64_t> customer_id = customer.is_object() && customer.value("id", json()).is_number_integer()
                                                     ? std::optional(customer["id"].get<std::int64_t>())
                                                     : std::nullopt;
  auto logged = books::record_statement_email(*app.state().db, business_id, customer_id, to_addr, args.subject);
  if (!logged) return std::unexpected(AppError(std::move(logged.error())));
  return {};
}

// Composes the ordinary message, not the reminder, and hands it to email_document, which does the
// sending and logging. If composing fails, nothing is sent or recorded.
[[nodiscard]] std::expected<void, AppError> email_new_invoice(App& app, std::int64_t business_id, std::int64_t document_id) {
  auto composed = mail::compose_document_message(*app.state().db, business_id, document_id, /*reminder=*/false);
  if (!composed) return std::unexpected(AppError(std::move(composed.error())));
  return email_document(app, business_id, document_id,
                        EmailArgs{.to = std::move(composed->to),
                                  .cc = std::move(composed->cc),
                                  .subject = std::move(composed->subject),
                                  .body = std::move(composed->body)});
}

}  // namespace tally::app
