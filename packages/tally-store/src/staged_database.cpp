// The pre-copy check of a staged backup database.
#include "tally/store/staged_database.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "tally/store/connection.hpp"
#include "tally/store/schema.hpp"

namespace tally::store {

namespace {

constexpr const char* not_ours = "This file is not a Tallyvane backup";

// The first column of the first row of a statement without parameters; none without a row.
std::expected<std::optional<std::string>, DbError> first_value(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::optional<std::string>{};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
  return std::optional<std::string>(text ? text : "");
}

}  // namespace

std::expected<void, DbError> check_staged_database(const std::filesystem::path& file) {
  auto conn = Connection::open(file, Connection::Mode::read_only);
  if (!conn) return std::unexpected(conn.error());

  auto businesses = first_value(*conn, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='businesses'");
  if (!businesses) return std::unexpected(businesses.error());
  auto version = first_value(*conn, "PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  auto foreign = first_value(*conn, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger','view')");
  if (!foreign) return std::unexpected(foreign.error());

  // Versions from the first released one up to ours; the migration brings an older one up. A
  // newer program's file (or a version-0 file that merely has such a table) is not ours.
  const std::int64_t v = version->has_value() ? std::strtoll(version->value().c_str(), nullptr, 10) : 0;
  const bool known_version = v >= migrations().front().version && v <= migrations().back().version;
  if (businesses->value_or("0") == "0" || !known_version || foreign->value_or("") != "0")
    return std::unexpected(DbError::message(not_ours));
  return {};
}

}  // namespace tally::store
