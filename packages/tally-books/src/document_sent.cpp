// The draft -> sent step.
#include "tally/books/document_sent.hpp"

#include "tally/store/query.hpp"

namespace tally::books {

[[nodiscard]] std::expected<void, store::DbError> mark_sent(store::Connection& conn, std::int64_t business_id,
                                                            std::int64_t document_id, SentBy by) {
  // COALESCE keeps the first stamp: sending again, or draft and back, never moves it.
  const char* sql = by == SentBy::follow_up
                        ? "UPDATE documents SET status='sent', sent_at=COALESCE(sent_at, datetime('now')) "
                          "WHERE id=?1 AND business_id=?2 AND status='draft'"
                        : "UPDATE documents SET status='sent', sent_at=COALESCE(sent_at, datetime('now')) "
                          "WHERE id=?1 AND business_id=?2";
  auto changed = store::execute(conn, sql, {document_id, business_id});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace tally::books
