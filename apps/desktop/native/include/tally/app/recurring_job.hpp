// The recurring job: issues every invoice the active recurring profiles have fallen due for, up
// to and including today, catching up missed occurrences, then e-mails the new invoices of
// profiles that send automatically. Run by the scheduler and by run_recurring_now.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "tally/app/app_error.hpp"

namespace tally::app {

class App;

// How the job e-mails a new invoice to its customer: compose the document's message and send it
// with its PDF, logging the send. The error's text goes on the occurrence's run row.
class DocumentMailer {
public:
  virtual ~DocumentMailer() = default;
  virtual std::expected<void, AppError> send_document(App& app, std::int64_t business_id,
                                                          std::int64_t document_id) = 0;
};

// The text a send fails with while the business has no e-mail settings.
inline constexpr const char* email_not_set_up_text =
    "Email isn't set up yet. Go to Settings → Email to connect your mail account.";

// The mailer the job uses. Until an e-mail service is installed, every send fails with
// email_not_set_up_text, as it does for a business without e-mail settings.
DocumentMailer& document_mailer();
// Installs the mailer (the e-mail subsystem at set-up, or a test); null restores the default.
void set_document_mailer(std::shared_ptr<DocumentMailer> mailer);

// One run: the number of invoices made. Fails only when the active profiles cannot be read;
// every other failure is recorded per occurrence or per send. Emits "data-changed" with the
// payload "recurring" through the host when it made at least one invoice.
std::expected<std::int64_t, AppError> run_recurring_job(App& app);

}  // namespace tally::app
