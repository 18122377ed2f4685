// Query helpers over the connection's statement cache.
#include "tally/store/query.hpp"

#include <array>

#include "tally/store/row.hpp"

namespace tally::store {

namespace {

// Runs one SQL statement from start to end and gives back either JSON rows or a count of changes.
// The query helpers differ in how they take parameters and meet in collect, which prepares, binds,
// steps to the end and converts each row; the one-row forms pass its result through first_of.
// Writes take the same path through execute, without building rows. The first error at any stage
// ends the call and goes to the caller unchanged, so rows read before a failing step are dropped.
[[nodiscard]] std::expected<nlohmann::json, DbError> collect(Connection& conn, std::string_view sql,
                                               std::span<const Param> params) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  nlohmann::json rows = nlohmann::json::array();
  // Built once per statement, since the column names and their sorted order are the same for each
  // row.
  const RowObjectReader reader(stmt->handle());
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    // No rows is a success with an empty array; turning that into an error is left to first_of.
    if (!*has_row) return rows;
    rows.push_back(reader.read(stmt->handle()));
  }
}

// The one-row helpers convert the whole result and keep its first row.
[[nodiscard]] std::expected<nlohmann::json, DbError> first_of(std::expected<nlohmann::json, DbError> rows) {
  if (!rows) return rows;
  // Separates "the query ran and matched nothing" from a database error, so callers can test for
  // not_found.
  if (rows->empty()) return std::unexpected(DbError::not_found());
  return std::move((*rows)[0]);
}

}  // namespace

[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows(Connection& conn, std::string_view sql,
                                                       std::span<const Param> params) {
  return collect(conn, sql, params);
}

[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows(Connection& conn, std::string_view sql,
                                                       std::initializer_list<Param> params) {
  // The span borrows the list's array, which lives until the caller's full expression ends, and so
  // past this call.
  return collect(conn, sql, std::span<const Param>(params.begin(), params.size()));
}

[[nodiscard]] std::expected<nlohmann::json, DbError> query_one_json(Connection& conn, std::string_view sql,
                                                      Param first, Param second) {
  // The span given to collect points into this array, so it has to outlive the call.
  const std::array<Param, 2> params{std::move(first), std::move(second)};
  return first_of(collect(conn, sql, params));
}

[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows_by_id(Connection& conn, std::string_view sql,
                                                             std::int64_t id) {
  const std::array<Param, 1> params{id};
  return collect(conn, sql, params);
}

[[nodiscard]] std::expected<nlohmann::json, DbError> query_one_json_by_id(Connection& conn, std::string_view sql,
                                                            std::int64_t id) {
  const std::array<Param, 1> params{id};
  return first_of(collect(conn, sql, params));
}

[[nodiscard]] std::expected<nlohmann::json, DbError> query_json_rows_no_params(Connection& conn,
                                                                 std::string_view sql) {
  return collect(conn, sql, {});
}

[[nodiscard]] std::expected<std::int64_t, DbError> execute(Connection& conn, std::string_view sql,
                                             std::span<const Param> params) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  // Steps until the statement is done, so one that returns rows also runs to its end; the rows are
  // discarded.
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
  }
  // Read after the last step, when the statement has done its work. An update that matches no row
  // is a success with 0.
  return conn.changes();
}

[[nodiscard]] std::expected<std::int64_t, DbError> execute(Connection& conn, std::string_view sql,
                                             std::initializer_list<Param> params) {
  return execute(conn, sql, std::span<const Param>(params.begin(), params.size()));
}

[[nodiscard]] std::expected<std::int64_t, DbError> execute_with_id(Connection& conn, std::string_view sql,
                                                     std::int64_t id) {
  const std::array<Param, 1> params{id};
  return execute(conn, sql, params);
}

// A plain insert on the caller's connection that opens no transaction, so inside the caller's
// transaction the entry commits or rolls back with the change it describes.
[[nodiscard]] std::expected<void, DbError> log_activity(Connection& conn, std::int64_t business_id,
                                          std::string_view entity, std::int64_t entity_id,
                                          std::string_view action, std::string_view detail) {
  auto changed = execute(conn,
                         "INSERT INTO activity_log (business_id, entity, entity_id, action, detail) "
                         "VALUES (?1,?2,?3,?4,?5)",
                         {business_id, entity, entity_id, action, detail});
  // Passes on the error alone; the count of an insert that succeeded tells the caller nothing.
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace tally::store
