// Reading and writing the settings table.
#include "tally/books/settings.hpp"

#include "tally/core/json_depth.hpp"
#include "tally/store/query.hpp"
#include "tally/store/row.hpp"

namespace tally::books {

using namespace tally::store;
namespace {

// A stored text that is not JSON is never an error: readers treat it as absent (or null). So is
// one nested too deep to handle safely, which only a file written elsewhere can hold.
std::optional<nlohmann::json> parse_stored(std::string_view text) {
  // The depth is checked on the raw text, before the parser builds any nested value from it.
  if (core::json_nests_deeper_than(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text comes back as a discarded value. The stored text "null" is
  // valid JSON and returns a JSON null, not an empty optional.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Inserts the setting or replaces its value, relying on (business_id, key) being unique. The text
// is written as given, with no check that it is JSON.
[[nodiscard]] std::expected<void, DbError> write_setting_text(Connection& conn, std::int64_t business_id, std::string_view key,
                                                              std::string text) {
  auto changed = execute(conn,
                         "INSERT INTO settings (business_id, key, value) VALUES (?1,?2,?3) "
                         "ON CONFLICT(business_id, key) DO UPDATE SET value=excluded.value",
                         {business_id, key, std::move(text)});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

// Tells a failure from an absence: a database error is the unexpected value, while a missing row
// is success with an empty optional.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> get_setting_text(Connection& conn, std::int64_t business_id,
                                                                   std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM settings WHERE business_id=?1 AND key=?2");
  if (!stmt) return std::unexpected(stmt.error());
  const Param params[] = {business_id, key};
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return read_optional_text(stmt->handle(), 0);
}

// A missing row and a text that cannot be parsed both give an empty optional. A caller that must
// tell them apart needs get_setting_text.
[[nodiscard]] std::expected<std::optional<nlohmann::json>, DbError> get_setting(Connection& conn, std::int64_t business_id,
                                                                  std::string_view key) {
  auto text = get_setting_text(conn, business_id, key);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<nlohmann::json>{};
  return parse_stored(**text);
}

// Locks for this one read; code that already holds the connection can call the overload above.
[[nodiscard]] std::expected<std::optional<nlohmann::json>, DbError> get_setting(Db& db, std::int64_t business_id,
                                                                  std::string_view key) {
  auto conn = db.lock();
  return get_setting(*conn, business_id, key);
}

// Collects every setting of the business into one object. An unreadable value keeps its key and
// becomes null, where get_setting would report it as absent.
[[nodiscard]] std::expected<nlohmann::json, DbError> get_settings_map(Connection& conn, std::int64_t business_id) {
  auto stmt = conn.prepare("SELECT key, value FROM settings WHERE business_id=?1");
  if (!stmt) return std::unexpected(stmt.error());
  const Param params[] = {business_id};
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  nlohmann::json out = nlohmann::json::object();
  for (;;) {
    auto row = stmt->step();
    // An error part way through discards what was gathered, so a caller never gets a partial map.
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto key = read_optional_text(stmt->handle(), 0);
    if (!key) return std::unexpected(key.error());
    auto text = read_optional_text(stmt->handle(), 1);
    if (!text) return std::unexpected(text.error());
    std::optional<nlohmann::json> value = *text ? parse_stored(**text) : std::nullopt;
    // A stored JSON null and an unreadable text look the same from here on.
    out[key->value_or("")] = value ? std::move(*value) : nlohmann::json(nullptr);
  }
  return out;
}

// The lock is held until the inner call returns, since it steps through the rows on this
// connection.
[[nodiscard]] std::expected<nlohmann::json, DbError> get_settings_map(Db& db, std::int64_t business_id) {
  auto conn = db.lock();
  return get_settings_map(*conn, business_id);
}

[[nodiscard]] std::expected<void, DbError> upsert_setting(Connection& conn, std::int64_t business_id, std::string_view key,
                                            const nlohmann::json& value) {
  std::string text;
  // dump() throws on a string that is not valid UTF-8. That becomes a DbError before anything is
  // written, so the old value stays.
  try {
    text = value.dump();  // compact, object keys in ascending byte order
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(DbError::data(e.what()));
  }
  return write_setting_text(conn, business_id, key, std::move(text));
}

[[nodiscard]] std::expected<void, DbError> upsert_setting(Db& db, std::int64_t business_id, std::string_view key,
                                            const nlohmann::json& value) {
  auto conn = db.lock();
  return upsert_setting(*conn, business_id, key, value);
}

// Stores the caller's text unchanged. If it is not JSON, get_setting_text still returns it, but
// get_setting finds nothing and get_settings_map shows null.
[[nodiscard]] std::expected<void, DbError> upsert_setting_text(Connection& conn, std::int64_t business_id, std::string_view key,
                                                 std::string text) {
  return write_setting_text(conn, business_id, key, std::move(text));
}

[[nodiscard]] std::expected<void, DbError> upsert_setting_text(Db& db, std::int64_t business_id, std::string_view key,
                                                 std::string text) {
  auto conn = db.lock();
  return write_setting_text(*conn, business_id, key, std::move(text));
}

// Removes one fixed key for the business. Having no such row is also a success, because only a
// failed statement is reported.
[[nodiscard]] std::expected<void, DbError> delete_smtp_password_fallback(Db& db, std::int64_t business_id) {
  auto conn = db.lock();
  auto changed =
      execute(*conn, "DELETE FROM settings WHERE business_id=?1 AND key=?2", {business_id, "smtp_password_fallback"});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace tally::books
