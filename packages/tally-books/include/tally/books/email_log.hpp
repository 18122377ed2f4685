// The e-mail log: what each send of a document or a statement leaves in the books, and the list
// the e-mail screen shows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// One attempt to e-mail a document, as the send ended.
struct DocumentEmail {
  std::int64_t business_id = 0;
  std::int64_t document_id = 0;
  std::optional<std::int64_t> customer_id;
  std::string kind;     // the document's kind, as stored
  std::string to_addr;  // the recipients, joined by ", "
  std::string subject;
  std::optional<std::string> error;  // the send's error text; none when the server took the message
};

// Writes the log row ("sent", or "failed" with the error); after a send that went out also the
// draft -> sent step and the activity "emailed". One transaction: a failure on the way leaves
// none of them.
[[nodiscard]] std::expected<void, store::DbError> record_document_email(store::Db& db, const DocumentEmail& email);

// The log row of a statement that went out.
[[nodiscard]] std::expected<void, store::DbError> record_statement_email(store::Db& db, std::int64_t business_id,
                                                                         std::optional<std::int64_t> customer_id,
                                                                         const std::string& to_addr,
                                                                         const std::string& subject);

// The newest 200 log rows of the business, with the document's number and the customer's name.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> list_email_log(store::Db& db, std::int64_t business_id);

}  // namespace tally::books
