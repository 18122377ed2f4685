// The query helpers every data function uses, and the activity log. Each works on a connection
// its caller already holds (under Db's lock) and inside the caller's transaction when one is
// open; none takes the lock. Statements come from the connection's cache and go back to it.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/store/connection.hpp"
#include "tally/store/error.hpp"

namespace tally::store {

// All rows as an array of row objects, in the statement's order ([] when none).
[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows(Connection& conn, std::string_view sql,
                                                       std::span<const Param> params);
[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows(Connection& conn, std::string_view sql,
                                                       std::initializer_list<Param> params);

// The first row of a query with two parameters, else not found.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_one_json(Connection& conn, std::string_view sql,
                                                      Param first, Param second);

// All rows, or the first row (else not found), of a query with one integer parameter.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows_by_id(Connection& conn, std::string_view sql,
                                                             std::int64_t id);
[[nodiscard]] std::expected<nlohmann::json, DbError> query_one_json_by_id(Connection& conn, std::string_view sql,
                                                            std::int64_t id);

// All rows of a query without parameters.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows_no_params(Connection& conn,
                                                                 std::string_view sql);

// Runs a statement with one integer parameter; the number of rows it changed (0 is no error).
[[nodiscard]] std::expected<std::int64_t, DbError> execute_with_id(Connection& conn, std::string_view sql,
                                                     std::int64_t id);

// Runs one statement with any parameters, stepping it to its end; the number of rows changed.
// The new row's id of an INSERT is conn.last_insert_rowid() afterwards.
[[nodiscard]] std::expected<std::int64_t, DbError> execute(Connection& conn, std::string_view sql,
                                             std::span<const Param> params);
[[nodiscard]] std::expected<std::int64_t, DbError> execute(Connection& conn, std::string_view sql,
                                             std::initializer_list<Param> params);

// Appends one activity_log entry; `detail` is stored as given (empty when the caller has none).
[[nodiscard]] std::expected<void, DbError> log_activity(Connection& conn, std::int64_t business_id,
                                          std::string_view entity, std::int64_t entity_id,
                                          std::string_view action, std::string_view detail);

}  // namespace tally::store
