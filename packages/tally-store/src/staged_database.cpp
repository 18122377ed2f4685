// The pre-copy check of a staged backup database.
#include "tally/store/staged_database.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "tally/store/connection.hpp"
#include "tally/store/schema.hpp"

namespace tally::store {

namespace {

constexpr const char* not_ours = "This file is not a Tallyvane backup";
constexpr const char* damaged = "Backup file failed integrity check";

// The first column of the first row of a statement without parameters; none without a row.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> first_value(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::optional<std::string>{};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
  return std::optional<std::string>(text ? text : "");
}

// A table or index of the schema, by its name; `sql` as SQLite keeps it (the creating statement,
// normalised the same way for every file).
struct SchemaObject {
  std::string type;
  std::string table;
  std::string sql;
  bool operator==(const SchemaObject&) const = default;
};
using Schema = std::map<std::string, SchemaObject>;

std::string column_text(sqlite3_stmt* stmt, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return text ? text : "";
}

// The tables and the indexes with a statement of their own. SQLite's internal tables (statistics
// of ANALYZE) and the indexes it makes for PRIMARY KEY and UNIQUE (which follow from the table's
// statement and have none) are left out.
[[nodiscard]] std::expected<Schema, DbError> read_schema(Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE (type = 'index' AND sql IS NOT NULL) OR "
      "(type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\')");
  if (!stmt) return std::unexpected(stmt.error());
  Schema out;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return out;
    sqlite3_stmt* h = stmt->handle();
    out[column_text(h, 1)] = {column_text(h, 0), column_text(h, 2), column_text(h, 3)};
  }
}

// The schema a file of `version` must have: what the migrations up to it make of an empty
// database (`required`); and the indexes for reads that the program adds to a file of the newest
// version at start-up, which a file may have or lack (`optional`).
struct VersionSchema {
  Schema required;
  Schema optional;
};

[[nodiscard]] std::expected<VersionSchema, DbError> schema_of_version(std::int64_t version) {
  auto fresh = Connection::open_temporary();
  if (!fresh) return std::unexpected(fresh.error());
  for (const Migration& m : migrations()) {
    if (m.version > version) break;
    const std::string batch = std::string(m.sql) + "\nPRAGMA user_version = " + std::to_string(m.version) + ";";
    if (auto ran = fresh->execute_batch(batch); !ran) return std::unexpected(ran.error());
  }
  VersionSchema out;
  auto required = read_schema(*fresh);
  if (!required) return std::unexpected(required.error());
  out.required = std::move(*required);
  if (auto indexed = create_read_indexes(*fresh); !indexed) return std::unexpected(indexed.error());
  auto all = read_schema(*fresh);
  if (!all) return std::unexpected(all.error());
  for (auto& [name, object] : *all)
    if (!out.required.contains(name)) out.optional.emplace(name, std::move(object));
  return out;
}

// An index that only speeds reads up can never change what a statement does: not unique, not
// partial, over plain columns in a built-in collation. Such an index beyond the schema (made by a
// later build of the program) is let through; any other would fail or refuse our writes.
[[nodiscard]] std::expected<bool, DbError> is_plain_index(Connection& conn, const std::string& name, const std::string& table) {
  auto list = conn.prepare("SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2");
  if (!list) return std::unexpected(list.error());
  const Param list_params[] = {table, name};
  if (auto bound = list->bind(list_params); !bound) return std::unexpected(bound.error());
  auto listed = list->step();
  if (!listed) return std::unexpected(listed.error());
  if (!*listed || sqlite3_column_int(list->handle(), 0) != 0 || sqlite3_column_int(list->handle(), 1) != 0)
    return false;

  auto columns = conn.prepare("SELECT count(*) FROM pragma_index_xinfo(?1) WHERE key = 1 AND "
                              "(cid < 0 OR coll NOT IN ('BINARY', 'NOCASE', 'RTRIM'))");
  if (!columns) return std::unexpected(columns.error());
  const Param column_params[] = {name};
  if (auto bound = columns->bind(column_params); !bound) return std::unexpected(bound.error());
  auto counted = columns->step();
  if (!counted) return std::unexpected(counted.error());
  return *counted && sqlite3_column_int64(columns->handle(), 0) == 0;
}

// Every table and index of the version's schema with the very statement that made it (a table
// recreated without its columns, or with a CHECK of its own, differs), no other table, and no
// other index than the program's own read indexes (each as the program makes it) or a plain one.
[[nodiscard]] std::expected<bool, DbError> has_schema_of_version(Connection& conn, std::int64_t version) {
  auto want = schema_of_version(version);
  if (!want) return std::unexpected(want.error());
  auto have = read_schema(conn);
  if (!have) return std::unexpected(have.error());
  for (const auto& [name, object] : want->required) {
    const auto found = have->find(name);
    if (found == have->end() || found->second != object) return false;
  }
  for (const auto& [name, object] : *have) {
    if (want->required.contains(name)) continue;
    if (const auto own = want->optional.find(name); own != want->optional.end() && own->second == object) continue;
    if (object.type != "index") return false;
    auto plain = is_plain_index(conn, name, object.table);
    if (!plain || !*plain) return plain;
  }
  return true;
}

// The checks of check_staged_database on the opened file; SQLite's own failures are worded there.
[[nodiscard]] std::expected<void, DbError> check_open_database(Connection& conn) {
  auto businesses = first_value(conn, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='businesses'");
  if (!businesses) return std::unexpected(businesses.error());
  auto version = first_value(conn, "PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  auto foreign = first_value(conn, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger','view')");
  if (!foreign) return std::unexpected(foreign.error());
  auto encoding = first_value(conn, "PRAGMA encoding");
  if (!encoding) return std::unexpected(encoding.error());

  // Versions from the first released one up to ours; the migration brings an older one up. A
  // newer program's file (or a version-0 file that merely has such a table) is not ours.
  const std::int64_t v = version->has_value() ? std::strtoll(version->value().c_str(), nullptr, 10) : 0;
  const bool known_version = v >= migrations().front().version && v <= migrations().back().version;
  if (businesses->value_or("0") == "0" || !known_version || foreign->value_or("") != "0" ||
      encoding->value_or("") != "UTF-8")
    return std::unexpected(DbError::message(not_ours));
  auto same_schema = has_schema_of_version(conn, v);
  if (!same_schema) return std::unexpected(same_schema.error());
  if (!*same_schema) return std::unexpected(DbError::message(not_ours));
  return {};
}

}  // namespace

DbError staged_file_error(const Connection& conn, DbError error) {
  if (error.kind() != DbError::Kind::database) return error;
  switch (sqlite3_extended_errcode(conn.handle()) & 0xff) {
    case SQLITE_NOTADB:
      return DbError::message(not_ours);
    case SQLITE_CORRUPT:
      return DbError::message(damaged);
    default:
      return error;
  }
}

[[nodiscard]] std::expected<void, DbError> check_staged_database(const std::filesystem::path& file) {
  auto conn = Connection::open(file, Connection::Mode::read_only);
  if (!conn) return std::unexpected(conn.error());
  auto checked = check_open_database(*conn);
  if (!checked) return std::unexpected(staged_file_error(*conn, std::move(checked.error())));
  // SQLite reads only the low two bits of the header's text-encoding field (bytes 56 to 59, big
  // endian), so "PRAGMA encoding" says UTF-8 of a 9 as of a 1. SQLite writes 1 for UTF-8 and
  // nothing else: any other value was put there by hand, and would be copied into the live file.
  char header[60] = {};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(header, sizeof header)) return std::unexpected(DbError::message(not_ours));
  if (header[56] != 0 || header[57] != 0 || header[58] != 0 || header[59] != 1)
    return std::unexpected(DbError::message(not_ours));
  return {};
}

}  // namespace tally::store
