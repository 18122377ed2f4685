// The quick check of a database file.
#include "tally/store/integrity.hpp"

#include <sqlite3.h>

#include "tally/store/connection.hpp"

namespace tally::store {

namespace {

bool names_damage(const Connection& conn) {
  const int code = sqlite3_extended_errcode(conn.handle()) & 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

}  // namespace

[[nodiscard]] std::expected<std::optional<std::string>, DbError> find_damage(const std::filesystem::path& file) {
  auto conn = Connection::open(file);
  if (!conn) return std::unexpected(conn.error());
  if (auto read_only = conn->execute_batch("PRAGMA query_only = 1"); !read_only) return std::unexpected(read_only.error());
  // Reading the schema is the first read of the file: it can already meet a damaged page.
  auto stmt = conn->prepare("PRAGMA quick_check");
  if (!stmt) {
    if (names_damage(*conn)) return stmt.error().detail();
    return std::unexpected(stmt.error());
  }
  auto row = stmt->step();
  if (!row) {
    if (names_damage(*conn)) return row.error().detail();
    return std::unexpected(row.error());
  }
  if (!*row) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
  std::string first = text ? text : "";
  if (first == "ok") return std::nullopt;
  return first;
}

}  // namespace tally::store
