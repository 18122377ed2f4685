// Transaction guard.
#include "tally/store/transaction.hpp"

namespace tally::store {

[[nodiscard]] std::expected<Transaction, DbError> Transaction::begin(Connection& conn) {
  // IMMEDIATE: the write lock is taken now, so a second process on the same file waits through
  // the busy timeout here. A deferred transaction that has read and then writes cannot wait: it
  // fails at once with "database is locked" when the other process committed in between.
  if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected(begun.error());
  }
  return Transaction(conn);
}

[[nodiscard]] std::expected<void, DbError> Transaction::commit() {
  Connection* conn = std::exchange(conn_, nullptr);
  if (conn == nullptr) return std::unexpected(DbError::database("the transaction has ended"));
  auto committed = conn->execute_batch("COMMIT");
  if (!committed && conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
  return committed;
}

void Transaction::give_up() noexcept {
  Connection* conn = std::exchange(conn_, nullptr);
  if (conn != nullptr && conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
}

}  // namespace tally::store
