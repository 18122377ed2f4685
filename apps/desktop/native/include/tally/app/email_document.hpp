// Sending documents and statements with their PDF, and the e-mail log. email_document is the one
// way a document is e-mailed, by the command and by the recurring job alike: it sends, logs the
// attempt, marks a draft as sent and records the activity "emailed".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "tally/app/statement_args.hpp"
#include "tally/app/app_error.hpp"
#include "tally/mail/mail_error.hpp"
#include "tally/records/records.hpp"

namespace tally::app {

class App;

// The message the user confirmed (or the recurring job composed).
struct EmailArgs {
  std::string to;                 // addresses separated by ",", ";" or line breaks
  std::optional<std::string> cc;  // absent, null or without an address: no copies
  std::string subject;            // unchanged
  std::string body;               // unchanged

  static constexpr std::string_view record_name = "EmailArgs";
  static constexpr auto fields() {
    using records::field;
    return std::tuple{field("to", &EmailArgs::to, records::required), field("cc", &EmailArgs::cc, records::required_in_array),
                      field("subject", &EmailArgs::subject, records::required),
                      field("body", &EmailArgs::body, records::required)};
  }
};

// The text a send fails with while the business has no e-mail settings.
inline constexpr std::string_view email_not_set_up_text =
    "Email isn't set up yet. Go to Settings \u2192 Email to connect your mail account.";

// A mail failure as the command's error: "Could not send email: {}" for a send failure, the text
// alone for an invalid message.
AppError to_app_error(const mail::MailError& error);

// Settings, password, PDF, send; then, under one hold of the lock, the log row ("sent" or
// "failed" with the error), a draft turned "sent" and the activity entry. Never holds the lock
// while the server is talked to.
[[nodiscard]] std::expected<void, AppError> email_document(App& app, std::int64_t business_id, std::int64_t document_id,
                                                 EmailArgs args);

// The statement's PDF first, then settings, password and the send; only a successful send is
// logged.
[[nodiscard]] std::expected<void, AppError> email_statement(App& app, std::int64_t business_id, const StatementArgs& statement,
                                                  EmailArgs args);

// Composes and sends a new recurring invoice as email_document does (the recurring job's
// automatic sending).
[[nodiscard]] std::expected<void, AppError> email_new_invoice(App& app, std::int64_t business_id, std::int64_t document_id);

}  // namespace tally::app
