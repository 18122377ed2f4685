// Small readers of single values used by the documents code: the first row of a query, and the
// SQLite wrapper's "Query returned no rows" failure of a one-value read that finds nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/store/connection.hpp"
#include "tally/store/error.hpp"

namespace tally::store::sql {

inline DbError no_rows() { return DbError::database("Query returned no rows"); }

// The first row as a row object, or none when the query returns no row.
[[nodiscard]] std::expected<std::optional<nlohmann::json>, DbError> first_row(Connection& conn, std::string_view sql,
                                                                std::initializer_list<Param> params);

// Column 0 of the first row as an integer; no row gives no_rows(), a NULL or other type an error.
[[nodiscard]] std::expected<std::int64_t, DbError> one_i64(Connection& conn, std::string_view sql,
                                             std::initializer_list<Param> params);

// A JSON value read as a signed 64-bit integer, or none (null, text, a float).
std::optional<std::int64_t> as_i64(const nlohmann::json& value);
// A member of a row object as text, or none.
std::optional<std::string> as_text(const nlohmann::json& row, std::string_view key);

}  // namespace tally::store::sql
