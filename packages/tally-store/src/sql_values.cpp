// Single-value readers over the statement cache.
#include "tally/store/sql_values.hpp"

#include <sqlite3.h>

#include "tally/store/row.hpp"

namespace tally::store::sql {

namespace {

// Prepares a statement, binds its parameters and reads at most its first row, passing each failure
// on as a DbError. first_row and one_i64 share run and then step the statement themselves; without
// a row, first_row succeeds with an empty optional while one_i64 fails with no_rows. as_i64 and
// as_text take typed values out of JSON and answer nullopt for a mismatch.
[[nodiscard]] std::expected<Statement, DbError> run(Connection& conn, std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(std::span<const Param>(params.begin(), params.size())); !bound)
    return std::unexpected(bound.error());
  return std::move(*stmt);
}

}  // namespace

[[nodiscard]] std::expected<std::optional<nlohmann::json>, DbError> first_row(Connection& conn, std::string_view sql,
                                                                std::initializer_list<Param> params) {
  auto stmt = run(conn, sql, params);
  if (!stmt) return std::unexpected(stmt.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::optional<nlohmann::json>{};
  // Built while stmt is still on the row; SQLite's column values do not outlast it.
  return std::optional<nlohmann::json>{row_to_json(stmt->handle())};
}

[[nodiscard]] std::expected<std::int64_t, DbError> one_i64(Connection& conn, std::string_view sql,
                                             std::initializer_list<Param> params) {
  auto stmt = run(conn, sql, params);
  if (!stmt) return std::unexpected(stmt.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(no_rows());
  // Checked first because sqlite3_column_int64 converts silently: NULL would read as 0 and the
  // text '12' as 12.
  if (sqlite3_column_type(stmt->handle(), 0) != SQLITE_INTEGER)
    return std::unexpected(DbError::database("Invalid column type at index: 0"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt->handle(), 0));
}

std::optional<std::int64_t> as_i64(const nlohmann::json& value) {
  // is_number_integer is also true for unsigned values, which need the range check below. The
  // parser stores 5 as unsigned and -5 as signed.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  // 9223372036854775807 passes, one more gives nullopt.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  return std::nullopt;
}

std::optional<std::string> as_text(const nlohmann::json& row, std::string_view key) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find(key);
  // A missing key, a null and a number all give nullopt; an empty string is returned as text.
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace tally::store::sql
