// Reading the dashboard's and the reports' statements: checked sums of stored amounts and the
// columns as the row-object rules read them. Amounts are 64-bit counts of minor units; a total
// that leaves that range is an error ("integer overflow", SQLite's own word for a SUM() that
// overflows), never a wrapped or rounded figure.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tally/store/connection.hpp"
#include "tally/store/cursor.hpp"
#include "tally/store/error.hpp"

namespace tally::books::report_columns {

inline store::DbError overflow() { return store::DbError::database("integer overflow"); }

// into += value; false (into unchanged) when the result would leave the 64-bit range.
[[nodiscard]] inline bool add(std::int64_t& into, std::int64_t value) {
  std::int64_t r;
  if (__builtin_add_overflow(into, value, &r)) return false;
  into = r;
  return true;
}

// into += value * sign (sign is 1 or -1), checked: -INT64_MIN does not exist.
[[nodiscard]] inline bool add_signed(std::int64_t& into, std::int64_t value, int sign) {
  std::int64_t term;
  if (__builtin_mul_overflow(value, static_cast<std::int64_t>(sign), &term)) return false;
  return add(into, term);
}

// A column that a statement computed as an amount (a SUM, or a difference of stored amounts):
// NULL (an empty SUM) is 0. SQLite turns integer arithmetic that overflows into a REAL, so a
// REAL here is an overflow.
[[nodiscard]] inline std::expected<std::int64_t, store::DbError> column_amount(const store::Row& row, int col) {
  switch (row.type(col)) {
    case store::ValueType::integer: return row.int64(col);
    case store::ValueType::null: return 0;
    case store::ValueType::real: return std::unexpected(overflow());
    default: return std::unexpected(store::DbError::database("Invalid column type at index: " + std::to_string(col)));
  }
}

// A TEXT column as it is stored (bytes, not checked for UTF-8); none for any other type.
inline std::optional<std::string_view> column_text(const store::Row& row, int col) { return row.text(col); }

// An INTEGER column; 0 for anything else (the row-object rule for a value that is not a whole
// 64-bit number).
inline std::int64_t column_int_or_zero(const store::Row& row, int col) { return row.integer_or_zero(col); }

// The cached statement with its parameters bound, ready to step.
[[nodiscard]] inline std::expected<store::Statement, store::DbError> prepared(store::Connection& conn, std::string_view sql,
                                                                std::span<const store::Param> params) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  return std::move(*stmt);
}
[[nodiscard]] inline std::expected<store::Statement, store::DbError> prepared(store::Connection& conn, std::string_view sql,
                                                                std::initializer_list<store::Param> params) {
  return prepared(conn, sql, std::span<const store::Param>(params.begin(), params.size()));
}

// Runs `sql` and calls `row(store::Row)` (returning std::expected<void, DbError>) for each result row
// while the statement is on it; the first failure, SQLite's or the callback's, ends the run.
template <class Row>
[[nodiscard]] std::expected<void, store::DbError> each_row(store::Connection& conn, std::string_view sql,
                                             std::span<const store::Param> params, Row&& row) {
  auto stmt = prepared(conn, sql, params);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return {};
    if (auto done = row(stmt->row()); !done) return done;
  }
}
template <class Row>
[[nodiscard]] std::expected<void, store::DbError> each_row(store::Connection& conn, std::string_view sql,
                                             std::initializer_list<store::Param> params, Row&& row) {
  return each_row(conn, sql, std::span<const store::Param>(params.begin(), params.size()), std::forward<Row>(row));
}

// Column 0 of the one row of an aggregate statement, read as column_amount reads it.
[[nodiscard]] inline std::expected<std::int64_t, store::DbError> one_amount(store::Connection& conn, std::string_view sql,
                                                              std::span<const store::Param> params) {
  auto stmt = prepared(conn, sql, params);
  if (!stmt) return std::unexpected(stmt.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return 0;
  return column_amount(stmt->row(), 0);
}

}  // namespace tally::books::report_columns
