// The recurring job: issues every invoice the active recurring profiles have fallen due for, up
// to and including today, catching up missed occurrences, then e-mails the new invoices of
// profiles that send automatically (email_new_invoice: composed from the invoice template, sent
// with the PDF, logged like any document e-mail). Run by the scheduler and by run_recurring_now.
#pragma once

#include <cstdint>
#include <expected>

#include "tally/app/app_error.hpp"

namespace tally::app {

class App;

// One run: the number of invoices made. Fails only when the active profiles cannot be read;
// every other failure is recorded per occurrence or per send. Emits "data-changed" with the
// payload "recurring" through the host when it made at least one invoice.
[[nodiscard]] std::expected<std::int64_t, AppError> run_recurring_job(App& app);

}  // namespace tally::app
