// The one step that makes a document "sent": its status, and `sent_at` stamped the first time
// only (never cleared, also not when the document goes back to draft).
#pragma once

#include <cstdint>
#include <expected>

#include "tally/store/connection.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// Which change sends the document, and so which documents it may move.
enum class SentBy {
  // A save or a status set by hand stores "sent" over any status; that change stamps
  // `updated_at` itself.
  status_change,
  // A payment or a successful e-mail sends a draft only; any other status, and `updated_at`, stay.
  follow_up,
};

// Runs on the caller's connection, inside the caller's transaction, so the step and what that
// path records with it (the payment, the e-mail log row, the activity) land together or not at all.
[[nodiscard]] std::expected<void, store::DbError> mark_sent(store::Connection& conn, std::int64_t business_id,
                                                            std::int64_t document_id, SentBy by);

}  // namespace tally::books
