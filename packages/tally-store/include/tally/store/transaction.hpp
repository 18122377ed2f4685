// Transactions of several statements that must succeed or fail together.
// "BEGIN IMMEDIATE" … "COMMIT"; given up (ROLLBACK) unless committed, and after a failed COMMIT.
// Every transaction here writes, so it takes the write lock at its start (see transaction.cpp).
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "tally/store/connection.hpp"
#include "tally/store/error.hpp"

namespace tally::store {

class Transaction {
public:
  [[nodiscard]] static std::expected<Transaction, DbError> begin(Connection& conn);

  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  // Rolls back when the transaction was neither committed nor given up.
  ~Transaction() { give_up(); }

  // "COMMIT". When it fails and the connection is still inside the transaction, it is rolled
  // back (a failure of that rollback is ignored) and the commit's error is returned.
  [[nodiscard]] std::expected<void, DbError> commit();

  // "ROLLBACK" while the connection is still inside a transaction; its failure is ignored, since
  // the caller is already returning an earlier error.
  void give_up() noexcept;

private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// Runs `body` (returning std::expected<T, E>, E constructible from DbError) in a transaction:
// commits when it succeeds, rolls back when it or the commit fails; the first error is returned.
template <class Body>
auto with_transaction(Connection& conn, Body&& body) -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  auto tx = Transaction::begin(conn);
  if (!tx) return Result(std::unexpect, tx.error());
  Result result = body();
  if (!result) return result;  // ~Transaction rolls back
  if (auto committed = tx->commit(); !committed) return Result(std::unexpect, committed.error());
  return result;
}

}  // namespace tally::store
