// The e-mail log's writes and its list.
#include "tally/books/email_log.hpp"

#include "tally/books/document_sent.hpp"
#include "tally/store/query.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using namespace tally::store;

// Keeps one email_log row per recorded document or statement e-mail and reads a business's rows
// back as JSON. A document e-mail runs in one transaction: the log row comes first, then, if the
// send had no error, the document is marked sent and the activity noted. An error returned by a
// later step takes the earlier writes with it. A statement e-mail is a single insert and needs no
// transaction. Each function holds the connection from db.lock() until it returns.
[[nodiscard]] std::expected<void, DbError> record_document_email(Db& db, const DocumentEmail& email) {
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    const bool sent = !email.error.has_value();
    // Status and error text both come from email.error, so a "sent" row has a null error and a
    // "failed" row carries the reason.
    auto logged = execute(*conn,
                          "INSERT INTO email_log (business_id, document_id, customer_id, kind, to_addr, subject, status, error) "
                          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                          {email.business_id, email.document_id, email.customer_id, email.kind, email.to_addr,
                           email.subject, sent ? "sent" : "failed", email.error});
    if (!logged) return std::unexpected(logged.error());
    // A failed send still returns success here, so its log row is committed while the document and
    // the activity log stay untouched.
    if (!sent) return {};
    if (auto marked = mark_sent(*conn, email.business_id, email.document_id, SentBy::follow_up); !marked) return marked;
    return log_activity(*conn, email.business_id, email.kind, email.document_id, "emailed", email.to_addr);
  });
}

// Takes no error argument and writes 'sent' as a fixed status, so call it only once the statement
// has gone out.
[[nodiscard]] std::expected<void, DbError> record_statement_email(Db& db, std::int64_t business_id,
                                                                  std::optional<std::int64_t> customer_id,
                                                                  const std::string& to_addr, const std::string& subject) {
  auto conn = db.lock();
  auto logged = execute(*conn,
                        "INSERT INTO email_log (business_id, customer_id, kind, to_addr, subject, status) "
                        "VALUES (?1,?2,'statement',?3,?4,'sent')",
                        {business_id, customer_id, to_addr, subject});
  if (!logged) return std::unexpected(logged.error());
  return {};
}

// The left joins keep rows that have no document or customer; their number or name is then null.
[[nodiscard]] std::expected<nlohmann::json, DbError> list_email_log(Db& db, std::int64_t business_id) {
  auto conn = db.lock();
  // Newest first by the "YYYY-MM-DD HH:MM:SS" text; rows of one second keep no further order.
  return query_json_rows_by_id(*conn,
                               "SELECT e.*, d.number AS document_number, c.name AS customer_name FROM email_log e\n"
                               "         LEFT JOIN documents d ON d.id=e.document_id LEFT JOIN customers c ON c.id=e.customer_id\n"
                               "         WHERE e.business_id=?1 ORDER BY e.sent_at DESC LIMIT 200",
                               business_id);
}

}  // namespace tally::books
